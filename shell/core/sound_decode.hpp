// The sound of a video decoded natively to what the speech services and the page's
// peaks take: 16 kHz, one channel, 32-bit float. The played track (the first one
// marked as default, else the first of all, as the page picks it) is decoded with
// FFmpeg's libraries; its channels are mixed to one with the page's own weights
// (mono_weights, the same as speech/audio.js channelWeights) and the result is
// resampled with libswresample. Each decoded piece is placed where its time says,
// as the page places it (a late start is silence, an overlap is dropped), and the
// count is made exactly the track's length × 16,000.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vexlo::sound_decode {

inline constexpr int rate = 16000;

// The weight of each channel in the mono mix. 5.1 and 7.1 (front left, right,
// centre, LFE, then the surrounds: FFmpeg's order) mix as ITU-R BS.775 has it, so
// speech in the centre keeps its full level and the LFE carries none; any other
// layout is averaged.
std::vector<double> mono_weights(int channels);

struct Result {
    std::uint64_t samples = 0;
    double duration = 0;  // seconds of the track
    bool no_sound = false;
    std::string error;  // German, for the user; empty on success
};

// Takes the next samples; false stops the decoding (the disk refused).
using Sink = std::function<bool(const float* samples, std::size_t count)>;
// How far it got: a share of the track (0…1) and the samples so far.
using Progress = std::function<void(double fraction, std::uint64_t samples)>;

// Decodes the file at `path`, or the one behind `fd` when it is 0 or more.
Result decode(const std::string& path, int fd, const Sink& sink, const Progress& progress);

}  // namespace vexlo::sound_decode
