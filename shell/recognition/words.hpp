// Whisper's tokens grouped into words. A token that starts with a blank
// starts a word; pieces without one (the rest of a long word, a split UTF-8
// character, trailing punctuation) join the word before; timestamp and other
// special tokens end a word and are dropped. Punctuation on its own joins its
// neighbour and keeps the word's times; a bracketed span such as "[Musik]" or
// "(lacht)" stays one word, left whole for the page's noise filter.
#pragma once

#include <span>
#include <string>
#include <vector>

namespace vexlo::recognition {

struct Token {
    std::string text;  // as the vocabulary holds it: bytes, possibly part of a UTF-8 character
    double start = 0;  // seconds
    double end = 0;
    bool special = false;  // timestamp, [_BEG_], end of text and the other control tokens
};

struct Word {
    std::string text;  // without surrounding blanks, never empty
    double start = 0;  // seconds
    double end = 0;
};

std::vector<Word> group_words(std::span<const Token> tokens);

}  // namespace vexlo::recognition
