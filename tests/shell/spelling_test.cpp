// Spelling through enchant with Debian's Hunspell dictionaries: the languages the page
// offers, the words German's dictionary does not know, and the command's argument checks.
#include <gtest/gtest.h>

#include "spelling.hpp"

namespace vexlo::spelling {
namespace {

TEST(Spelling, EachOfferedLanguageNamesItsDictionariesBestFirst) {
    EXPECT_EQ(dictionaries_for("de").front(), "de_DE");
    EXPECT_EQ(dictionaries_for("en").front(), "en_US");
    // The loop asks only that a list exists for each code. The streamed code shows which language
    // failed, since each round runs the same check.
    for (const char* code : {"de", "en", "sq", "tr", "ar", "fr", "es", "it", "pl", "ru"})
        EXPECT_FALSE(dictionaries_for(code).empty()) << code;
    EXPECT_TRUE(dictionaries_for("").empty());
    // A code that is not offered gives an empty list, so front() may only be called for codes
    // known to be offered, as above.
    EXPECT_TRUE(dictionaries_for("xx").empty());
}

TEST(Spelling, GermanKnowsCompoundsAndUmlautsAndNotTheTypo) {
    Checker checker;
    EXPECT_EQ(checker.dictionary("de"), "de_DE");
    const auto unknown = checker.unknown("de", {"Untertitel", "prüfen", "Straßenbahnhaltestelle", "Fahrradwege",
                                                "Schreibfehlr", "Häuser", "Vexlo", ""});
    // The result must be tested before it is dereferenced. An empty list means each word was
    // known, while no result at all means the language has no dictionary.
    ASSERT_TRUE(unknown);
    EXPECT_EQ(*unknown, (std::vector<std::string>{"Schreibfehlr", "Vexlo"}));
    EXPECT_FALSE(checker.unknown("xx", {"a"})) << "no dictionary: no answer";
}

TEST(Spelling, TheCommandChecksItsArguments) {
    Checker checker;
    const auto ok = spell_check({{"lang", "de"}, {"words", {"Hallo", "Welt", "Wlet"}}}, checker);
    ASSERT_TRUE(ok.ok) << ok.error;
    EXPECT_EQ(ok.value, (bridge::Json{{"unknown", {"Wlet"}}}));
    EXPECT_FALSE(spell_check({{"lang", "de"}}, checker).ok);
    // One element that is not a string fails the whole command; the valid "a" beside it is not
    // checked alone.
    EXPECT_FALSE(spell_check({{"lang", "de"}, {"words", {"a", 3}}}, checker).ok);
    EXPECT_FALSE(spell_check({{"words", {"a"}}}, checker).ok);
    const auto none = spell_check({{"lang", "xx"}, {"words", {"a"}}}, checker);
    // The text is compared exactly, so rewording the message means changing it here too.
    EXPECT_EQ(none.error, "Für diese Sprache ist auf diesem Rechner kein Wörterbuch installiert.");
}

}  // namespace
}  // namespace vexlo::spelling
