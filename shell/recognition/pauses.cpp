#include "pauses.hpp"

#include <algorithm>
#include <cmath>

namespace vexlo::recognition {
namespace {

constexpr double kFrame = 0.01;      // seconds
constexpr double kMinPause = 0.08;   // seconds
constexpr double kQuiet = 1.0 / 31.6;  // −30 dB, as amplitude
constexpr double kMinWord = 0.04;    // a word keeps at least this much sound after its start
constexpr double kReach = 0.3;       // how far a start moves back to an onset

}  // namespace

std::vector<Pause> find_pauses(std::span<const float> samples, int sample_rate) {
    const auto frame = static_cast<size_t>(kFrame * sample_rate);
    std::vector<float> rms;
    for (size_t at = 0; at + frame <= samples.size(); at += frame) {
        double sum = 0;
        for (size_t i = at; i < at + frame; ++i) sum += double(samples[i]) * samples[i];
        rms.push_back(float(std::sqrt(sum / double(frame))));
    }
    std::vector<Pause> pauses;
    if (rms.empty()) return pauses;
    std::vector<float> sorted = rms;
    const auto loud = sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() * 95 / 100);
    std::nth_element(sorted.begin(), loud, sorted.end());
    const double quiet = *loud * kQuiet;
    const auto min_frames = static_cast<size_t>(std::lround(kMinPause / kFrame));
    for (size_t i = 0; i < rms.size();) {
        if (rms[i] > quiet) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < rms.size() && rms[j] <= quiet) ++j;
        if (j - i >= min_frames) pauses.push_back({double(i) * kFrame, double(j) * kFrame});
        i = j;
    }
    return pauses;
}

void snap_to_pauses(std::vector<Word>& words, std::span<const Pause> pauses) {
    double previous_start = 0, previous_end = 0;
    for (auto& w : words) {
        // The last pause that ends after the start and before the word's last sound.
        const Pause* inside = nullptr;
        // The last pause that ends at or before the start.
        const Pause* before = nullptr;
        for (const auto& p : pauses) {
            if (p.end > w.start && p.start <= std::max(w.start, w.end - kMinWord) && p.end < w.end - kMinWord)
                inside = &p;
            if (p.end <= w.start) before = &p;
        }
        if (inside) {
            w.start = inside->end;
        } else if (before && before->end >= previous_end - kMinWord && w.start - before->end <= kReach) {
            w.start = before->end;
        }
        w.start = std::max(w.start, previous_start);
        for (const auto& p : pauses)
            if (p.start > w.start && p.start < w.end && w.end <= p.end) w.end = p.start;
        w.end = std::max(w.end, w.start);
        previous_start = w.start;
        previous_end = w.end;
    }
}

}  // namespace vexlo::recognition
