// What a folder the user picked as a model holds: a Hugging Face Whisper
// checkpoint (config.json naming a whisper model, vocab.json, model.safetensors),
// or a single whisper.cpp model file. Only the names and the first bytes are
// read here; the conversion reads the rest.
#pragma once

#include <string>

#include "local_engine.hpp"

namespace vexlo::model_source {

struct Picked {
    local_engine::Source kind = local_engine::Source::checkpoint;
    std::string path;  // the folder for a checkpoint, the file for a ggml model
    std::string name;  // shown on the page: the folder's or the file's name
    std::uint64_t bytes = 0;  // of the weights
};

// The model in `folder`; false with `error` set (German, for the user) when it holds none.
bool resolve(const std::string& folder, Picked& out, std::string& error);

// The sentence for a folder or file that holds no Whisper model.
extern const char* const not_whisper;

}  // namespace vexlo::model_source
