// Only the speech goes to Whisper: the stretches the voice activity detector
// found are copied one after another with a short silence between them, and
// every time Whisper reports in that packed sound is mapped back to the
// video's own. Silence, music and steady tones never reach the decoder, so it
// cannot invent sentences for them.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace vexlo::recognition {

inline constexpr int kSampleRate = 16000;

struct SampleSpan {
    std::int64_t begin = 0;  // first sample
    std::int64_t end = 0;    // one past the last
};

class SpeechPlan {
public:
    // Copies the spans (clamped to the samples, in order, overlaps merged) with
    // `gap` samples of silence between them.
    SpeechPlan(std::span<const float> samples, std::span<const SampleSpan> speech, std::int64_t gap);

    const std::vector<float>& samples() const { return packed_; }
    bool empty() const { return packed_.empty(); }
    // A time in the packed sound → the same moment in the original; a time in
    // a gap goes to the end of the speech before it.
    double original_seconds(double packed) const;

private:
    struct Piece {
        std::int64_t packed;    // where the piece starts in the packed sound
        std::int64_t original;  // where it starts in the original
        std::int64_t length;
    };
    std::vector<float> packed_;
    std::vector<Piece> pieces_;
};

}  // namespace vexlo::recognition
