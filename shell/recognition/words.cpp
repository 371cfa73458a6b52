#include "words.hpp"

#include <string_view>

namespace vexlo::recognition {
namespace {

constexpr std::string_view kBlank = " \t\n";

std::string_view trimmed(std::string_view s) {
    const auto b = s.find_first_not_of(kBlank);
    if (b == std::string_view::npos) return {};
    return s.substr(b, s.find_last_not_of(kBlank) - b + 1);
}

// Punctuation that closes (joins the word before) or opens (joins the word after).
bool all_of(std::string_view s, std::initializer_list<std::string_view> marks) {
    if (s.empty()) return false;
    while (!s.empty()) {
        bool hit = false;
        for (auto m : marks)
            if (s.starts_with(m)) {
                s.remove_prefix(m.size());
                hit = true;
                break;
            }
        if (!hit) return false;
    }
    return true;
}

bool closing(std::string_view s) {
    return all_of(s, {".", ",", "!", "?", ":", ";", "…", "\"", "'", "“", "”", "»", "«", "’", ")", "]", "}", "、", "。"});
}

bool opening(std::string_view s) { return all_of(s, {"„", "“", "«", "»", "\"", "'", "¿", "¡", "(", "[", "{", "‚"}); }

// An opening bracket not yet closed: "[Musik", "(lacht".
bool open_bracket(std::string_view word) {
    if (word.starts_with('[')) return word.find(']') == std::string_view::npos;
    if (word.starts_with('(')) return word.find(')') == std::string_view::npos;
    return false;
}

class Grouper {
public:
    void token(const Token& t) {
        if (t.special) return flush();
        const bool blank = !t.text.empty() && kBlank.find(t.text[0]) != std::string_view::npos;
        const std::string_view text = blank ? trimmed(t.text) : std::string_view(t.text);
        if (text.empty()) return;
        if (!blank) return add("", text, t);
        if (open_bracket(word_.text)) return add(timed_ ? " " : "", text, t);
        // After a blank, a mark that can open ("„", a quote) opens the next
        // word; one that only closes (".", "?", "…") ends the word before.
        if (closing(text) && !opening(text)) {
            if (!word_.text.empty()) return add("", text, t);
            if (!words_.empty()) words_.back().text += text;
            return;
        }
        flush();
        add("", text, t);
    }

    std::vector<Word> finish() {
        flush();
        return std::move(words_);
    }

private:
    // Punctuation takes the times of the word it belongs to; only the other
    // pieces set them.
    void add(std::string_view gap, std::string_view text, const Token& t) {
        word_.text += gap;
        word_.text += text;
        if (closing(text) || opening(text)) return;
        if (!timed_) word_.start = t.start;
        word_.end = t.end;
        timed_ = true;
    }

    void flush() {
        if (timed_) {
            word_.text.insert(0, opening_);
            opening_.clear();
            words_.push_back(std::move(word_));
        } else if (opening(word_.text)) {
            opening_ += word_.text;  // joins the next word
        } else if (!word_.text.empty() && !words_.empty()) {
            words_.back().text += word_.text;
        }
        word_ = {};
        timed_ = false;
    }

    std::vector<Word> words_;
    Word word_;
    bool timed_ = false;   // the open word has more than punctuation
    std::string opening_;  // opening punctuation waiting for its word
};

}  // namespace

std::vector<Word> group_words(std::span<const Token> tokens) {
    Grouper g;
    for (const auto& t : tokens) g.token(t);
    return g.finish();
}

}  // namespace vexlo::recognition
