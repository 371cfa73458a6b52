/*
 * Checks the two steps that tie word times to the sound: find_pauses turns samples into quiet
 * stretches in seconds, and snap_to_pauses moves the starts and ends of words onto the edges of
 * such stretches. The first is fed a made-up signal, the second a fixed list of pauses, so a
 * failure in one does not disturb the other.
 */
#include "pauses.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace {

using namespace vexlo::recognition;

// Streams print six significant digits, so 2.0 reads "2" in the expected texts and tiny rounding
// errors vanish.
std::string show(const std::vector<Word>& words) {
    std::ostringstream s;
    for (const auto& w : words) s << "[" << w.text << " " << w.start << "-" << w.end << "]";
    return s.str();
}

TEST(Pauses, AreTheQuietStretchesOfAtLeast80Milliseconds) {
    // Tone 0–0.5 s, silence to 0.7, tone to 1.0, 50 ms of silence, tone to 1.35,
    // a faint hum (−40 dB) to 1.6, tone to 2.0, silence to 2.5.
    std::vector<float> s(40000, 0.0f);
    const auto tone = [&](double from, double to, float level) {
        for (auto i = size_t(from * 16000); i < size_t(to * 16000); ++i)
            s[i] = level * float(std::sin(2 * 3.14159265 * 300 * double(i) / 16000));
    };
    tone(0, 0.5, 0.5f);
    tone(0.7, 1.0, 0.5f);
    tone(1.05, 1.35, 0.5f);
    // 0.005 against 0.5 is a hundredth, −40 dB, and must count as quiet. The 50 ms gap before 1.05
    // is too short, which leaves three pauses.
    tone(1.35, 1.6, 0.005f);
    tone(1.6, 2.0, 0.5f);
    const auto pauses = find_pauses(s, 16000);
    ASSERT_EQ(pauses.size(), 3u);
    EXPECT_NEAR(pauses[0].start, 0.5, 0.011);
    EXPECT_NEAR(pauses[0].end, 0.7, 0.011);
    EXPECT_NEAR(pauses[1].start, 1.35, 0.011);
    EXPECT_NEAR(pauses[1].end, 1.6, 0.011);
    EXPECT_NEAR(pauses[2].start, 2.0, 0.011);
    EXPECT_NEAR(pauses[2].end, 2.5, 0.011);
    EXPECT_TRUE(find_pauses({}, 16000).empty());
}

TEST(Pauses, WordTimesMoveOntoThem) {
    // Sound resumes at 1.5: a start at 1.7 is 0.2 late and moves back, one at 1.85 is 0.35 late
    // and stays.
    const std::vector<Pause> pauses = {{1.0, 1.5}, {2.0, 2.3}};
    const struct {
        const char* what;
        std::vector<Word> words;
        std::string snapped;
    } cases[] = {
        {"a start inside a pause moves to where the sound resumes", {{"a", 1.2, 1.8}}, "[a 1.5-1.8]"},
        {"a word that spans a pause starts after it", {{"a", 0.9, 1.9}}, "[a 1.5-1.9]"},
        {"a late start moves back to the onset after the word before",
         {{"a", 0.2, 0.9}, {"b", 1.7, 1.95}},
         "[a 0.2-0.9][b 1.5-1.95]"},
        {"but not from further than 0.3 s", {{"a", 0.2, 0.9}, {"b", 1.85, 1.95}}, "[a 0.2-0.9][b 1.85-1.95]"},
        {"nor back over the word before it", {{"a", 1.5, 1.8}, {"b", 1.8, 1.95}}, "[a 1.5-1.8][b 1.8-1.95]"},
        {"an end inside a pause moves to where it began", {{"a", 1.9, 2.1}}, "[a 1.9-2]"},
        {"words clear of pauses keep their times", {{"a", 0.2, 0.6}, {"b", 0.6, 0.95}}, "[a 0.2-0.6][b 0.6-0.95]"},
        {"starts never go back behind the word before",
         {{"a", 1.85, 1.9}, {"b", 1.2, 1.95}},
         "[a 1.85-1.9][b 1.85-1.95]"},
    };
    for (const auto& c : cases) {
        // A copy, because snapping changes the words in place.
        auto words = c.words;
        snap_to_pauses(words, pauses);
        EXPECT_EQ(show(words), c.snapped) << c.what;
    }
}

}  // namespace
