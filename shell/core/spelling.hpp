// Spelling in the language of the video: the dictionary names a language code stands for,
// a checker the page asks for the words it does not know (enchant with Hunspell's
// dictionaries), and the bridge commands that tell the web view's own checker the language
// and ask the checker about words.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge.hpp"

namespace vexlo::spelling {

// The dictionary names (enchant's language tags, as WebKit takes them too) that may stand
// for a language code the page sends ("de" → "de_DE", "de_AT", "de_CH"), best first;
// empty for a code of no language the app offers.
std::vector<std::string> dictionaries_for(std::string_view code);

// A checker over the machine's dictionaries; safe to use from several threads.
class Checker {
public:
    Checker();
    ~Checker();
    Checker(const Checker&) = delete;
    Checker& operator=(const Checker&) = delete;

    // The first dictionary for the code that this machine has, or empty.
    std::string dictionary(std::string_view code);
    // The words (UTF-8) that dictionary does not know, in their order; nothing when the
    // machine has no dictionary for the code.
    std::optional<std::vector<std::string>> unknown(std::string_view code, const std::vector<std::string>& words);

private:
    struct Enchant;
    std::mutex mutex_;
    std::unique_ptr<Enchant> enchant_;
};

// `spell_check` {lang, words}: {unknown: [...]}, or an error when no dictionary is there.
bridge::Reply spell_check(const bridge::Json& args, Checker& checker);

// Registers `spell_check` (on a worker) and `spell_language` {lang}, which hands the
// dictionaries this machine has for the language to `use` (none: checking off) and
// answers {dictionary} with the one found, or "" for none.
void install(bridge::Bridge& bridge, std::function<void(const std::vector<std::string>& dictionaries)> use);

}  // namespace vexlo::spelling
