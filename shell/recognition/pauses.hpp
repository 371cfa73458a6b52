// Word times moved onto the sound's own pauses. Whisper's times, from DTW or
// from its timestamp tokens, are often a few hundred milliseconds off; the
// pauses in the sound are exact. A word does not start or end inside a pause:
// a start that lies in one, or before one the word spans, moves to where the
// sound resumes; a start late inside a stretch of sound that began after the
// previous word ended moves back to that stretch's onset; an end in a pause
// moves to where the pause began.
#pragma once

#include "words.hpp"

#include <span>
#include <vector>

namespace vexlo::recognition {

struct Pause {
    double start = 0;  // seconds
    double end = 0;
};

// Stretches of at least 80 ms whose 10 ms frames are 30 dB below the sound's
// loud frames (its 95th percentile), in order.
std::vector<Pause> find_pauses(std::span<const float> samples, int sample_rate);

void snap_to_pauses(std::vector<Word>& words, std::span<const Pause> pauses);

}  // namespace vexlo::recognition
