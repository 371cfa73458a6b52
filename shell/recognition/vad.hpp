// Voice activity detection with whisper.cpp's Silero VAD. The model is built
// into the library (converted from the silero-vad package at build time), so
// the media process needs no file for it.
#pragma once

#include "speech.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vexlo::recognition {

// The ggml Silero VAD model built into the library.
std::span<const std::uint8_t> builtin_vad_model();

struct Speech {
    bool ok = false;
    std::string error;  // German
    std::vector<SampleSpan> spans;
};

// The stretches of speech in 16 kHz mono samples. Runs on one thread: the
// model's graphs are tiny (one 32 ms window each), so more threads only add
// their synchronisation (a 10-minute talk: 1.1 s on one thread, 13 s on 14 of
// a busy machine).
Speech detect_speech(std::span<const float> samples);

}  // namespace vexlo::recognition
