// A Hugging Face Whisper checkpoint folder (config.json, vocab.json,
// preprocessor_config.json, model.safetensors or its shards) converted into
// the ggml model whisper.cpp loads, in the layout of whisper.cpp's
// convert-h5-to-ggml.py: its header, the mel filters, the byte-level vocabulary
// and every tensor under whisper.cpp's name, matrices as F16 and vectors,
// convolution biases and position embeddings as F32.
#pragma once

#include "ggml_out.hpp"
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

// `matrices`: the type of the weight matrices, F16 as the conversion script
// writes them or a quantized one (Q8_0, Q5_1, Q5_0) as whisper.cpp's quantize
// tool makes them from such a file; the model's header says which.
Conversion convert_checkpoint(const OpenFile& open, Writer& out, const Progress& progress = {},
                              const CancelCheck& cancel = {}, GgmlType matrices = GgmlType::F16);

}  // namespace vexlo::recognition
