// Silero VAD's 16 kHz weights (silero_vad_16k.safetensors from the silero-vad
// package) in the ggml layout whisper.cpp's VAD loader reads: its header
// (model type, version, window and context size, the layer sizes) and the
// tensors under the names of the PyTorch module, convolution weights as F16.
#pragma once

#include "io.hpp"

#include <string>

namespace vexlo::recognition {

struct SileroVersion {
    int major = 0, minor = 0, patch = 0;
};

// False with `error` set when the file lacks a tensor or has another shape.
bool convert_silero_vad(Reader& safetensors, const SileroVersion& version, Writer& out, std::string& error);

}  // namespace vexlo::recognition
