#include "words.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using vexlo::recognition::group_words;
using vexlo::recognition::Token;
using vexlo::recognition::Word;

// A token: its text, its times, and "*" for a special one.
Token tok(std::string text, double start, double end) { return {std::move(text), start, end, false}; }
Token special(std::string text, double at) { return {std::move(text), at, at, true}; }

std::string show(const std::vector<Word>& words) {
    std::ostringstream s;
    for (const auto& w : words) s << "[" << w.text << " " << w.start << "-" << w.end << "]";
    return s.str();
}

TEST(GroupWords, JoinsTokensIntoWordsAsWhisperSpellsThem) {
    const struct {
        const char* what;
        std::vector<Token> tokens;
        std::string words;
    } cases[] = {
        {"a blank starts a word, pieces without one continue it",
         {tok(" Gu", 0, 0.2), tok("ten", 0.2, 0.4), tok(" Tag", 0.5, 0.9)},
         "[Guten 0-0.4][Tag 0.5-0.9]"},
        {"timestamps, [_BEG_] and end of text are dropped",
         {special("[_BEG_]", 0), tok(" Hallo", 0.1, 0.5), special("[_TT_25]", 0.5), special("[_EOT_]", 0.5)},
         "[Hallo 0.1-0.5]"},
        {"a special token ends a word even when the next piece has no blank",
         {tok(" Ja", 0, 0.3), special("[_TT_15]", 0.3), special("[_TT_15]", 0.3), tok("Nein", 0.4, 0.8)},
         "[Ja 0-0.3][Nein 0.4-0.8]"},
        {"a split UTF-8 character is whole again",
         {tok(" Gr\xC3", 0, 0.2), tok("\xBC\xC3\x9F", 0.2, 0.3), tok("e", 0.3, 0.4)},
         "[Grüße 0-0.4]"},
        {"punctuation joins the word before and keeps its times",
         {tok(" Hallo", 0, 0.4), tok(",", 0.4, 1.5), tok(" Welt", 1.6, 2.0), tok(".", 2.0, 3.0)},
         "[Hallo, 0-0.4][Welt. 1.6-2]"},
        {"closing punctuation after a blank joins the word before",
         {tok(" Wirklich", 0, 0.5), tok(" ?", 0.5, 0.9), tok(" Ja", 1.0, 1.2), tok(" …", 1.2, 1.4)},
         "[Wirklich? 0-0.5][Ja… 1-1.2]"},
        {"closing punctuation right after a segment's end joins the word before it",
         {tok(" Ende", 0, 0.5), special("[_TT_25]", 0.5), tok(" .", 0.5, 0.6)},
         "[Ende. 0-0.5]"},
        {"opening quotes join the word after and take its times",
         {tok(" Er", 0, 0.2), tok(" sagte", 0.2, 0.5), tok(" „", 0.5, 0.6), tok("Hallo", 0.7, 1.0), tok("“", 1.0, 1.1)},
         "[Er 0-0.2][sagte 0.2-0.5][„Hallo“ 0.7-1]"},
        {"a plain quote after a blank opens, without one it closes",
         {tok(" \"", 0, 0.1), tok("Ja", 0.1, 0.3), tok("\"", 0.3, 0.4), tok(" gut", 0.5, 0.7)},
         "[\"Ja\" 0.1-0.3][gut 0.5-0.7]"},
        {"a bracketed span stays one word for the noise filter",
         {tok(" [", 0, 0.1), tok("Mus", 0.1, 0.3), tok("ik", 0.3, 0.4), tok("]", 0.4, 0.5), tok(" Hallo", 1.0, 1.3)},
         "[[Musik] 0.1-0.4][Hallo 1-1.3]"},
        {"a bracketed span of several words stays one word",
         {tok(" (", 0, 0.1), tok("lacht", 0.1, 0.4), tok(" laut", 0.4, 0.6), tok(")", 0.6, 0.7), tok(" So", 1.0, 1.2)},
         "[(lacht laut) 0.1-0.6][So 1-1.2]"},
        {"a bracket on its own takes the word after it without a blank",
         {tok(" (", 0, 0.1), tok(" lacht", 0.1, 0.4), tok(")", 0.4, 0.5)},
         "[(lacht) 0.1-0.4]"},
        {"a bracket left open ends with its segment",
         {tok(" [", 0, 0.1), tok("Musik", 0.1, 0.4), special("[_TT_50]", 1.0), tok(" Hallo", 1.0, 1.3)},
         "[[Musik 0.1-0.4][Hallo 1-1.3]"},
        {"music notes are a word of their own",
         {tok(" ♪", 0, 2.0), tok(" Hallo", 2.0, 2.4)},
         "[♪ 0-2][Hallo 2-2.4]"},
        {"blank tokens and punctuation with no word give nothing",
         {tok(" ", 0, 0.1), tok(" .", 0.1, 0.2), special("[_EOT_]", 0.2)},
         ""},
        {"no tokens, no words", {}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(show(group_words(c.tokens)), c.words) << c.what;
}

}  // namespace
