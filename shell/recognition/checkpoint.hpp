// A Hugging Face Whisper checkpoint folder (config.json, vocab.json,
// preprocessor_config.json, model.safetensors or its shards) converted into
// the ggml model whisper.cpp loads, in the layout of whisper.cpp's
// convert-h5-to-ggml.py: its header, the mel filters, the byte-level vocabulary
// and every tensor under whisper.cpp's name, matrices as F16 and vectors,
// convolution biases and position embeddings as F32.
#pragma once

#include "io.hpp"
#include "model_check.hpp"

#include <functional>
#include <memory>
#include <string>

namespace vexlo::recognition {

// Opens one file of the folder by its name, or null when the folder has none.
// The media process answers it from the descriptors it was handed.
using OpenFile = std::function<std::unique_ptr<Reader>(const std::string& name)>;

using Progress = std::function<void(double fraction)>;  // 0 … 1
using CancelCheck = std::function<bool()>;              // true: stop as soon as possible

struct Conversion {
    bool ok = false;
    bool cancelled = false;
    std::string error;  // German, for the user
    ModelFacts facts{};
};

Conversion convert_checkpoint(const OpenFile& open, Writer& out, const Progress& progress = {},
                              const CancelCheck& cancel = {});

}  // namespace vexlo::recognition
