/*
 * Turns the detected spans into packed sound and a table of pieces. The constructor fills both in
 * one pass over the merged spans. original_seconds searches the table and relies on packed starts
 * that rise from piece to piece.
 */
#include "speech.hpp"

#include <algorithm>

namespace vexlo::recognition {

SpeechPlan::SpeechPlan(std::span<const float> samples, std::span<const SampleSpan> speech, std::int64_t gap) {
    const auto n = static_cast<std::int64_t>(samples.size());
    std::vector<SampleSpan> sorted(speech.begin(), speech.end());
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.begin < b.begin; });
    std::vector<SampleSpan> spans;
    for (auto s : sorted) {
        s.begin = std::clamp<std::int64_t>(s.begin, 0, n);
        s.end = std::clamp<std::int64_t>(s.end, 0, n);
        if (s.end <= s.begin) continue;
        // After sorting, one look back is enough. Touching spans merge too: 0 to 100 and 100 to
        // 200 become 0 to 200 without a gap. The max matters when a span lies inside the one
        // before.
        if (!spans.empty() && s.begin <= spans.back().end) spans.back().end = std::max(spans.back().end, s.end);
        else spans.push_back(s);
    }
    for (const auto& s : spans) {
        if (!packed_.empty()) packed_.insert(packed_.end(), static_cast<size_t>(gap), 0.0f);
        pieces_.push_back({static_cast<std::int64_t>(packed_.size()), s.begin, s.end - s.begin});
        packed_.insert(packed_.end(), samples.begin() + s.begin, samples.begin() + s.end);
    }
}

double SpeechPlan::original_seconds(double packed) const {
    if (pieces_.empty()) return packed;
    const double at = packed * kSampleRate;
    // The last piece that starts at or before the time.
    auto it = std::upper_bound(pieces_.begin(), pieces_.end(), at,
                               [](double t, const Piece& p) { return t < double(p.packed); });
    if (it == pieces_.begin()) return double(pieces_.front().original) / kSampleRate;
    --it;
    // The cap handles gaps: after a 16000-sample piece from original sample 32000, packed 1.05 s
    // is sample 16800, capped to 16000, which gives 3.0 s.
    const double into = std::min(at - double(it->packed), double(it->length));
    return (double(it->original) + into) / kSampleRate;
}

}  // namespace vexlo::recognition
