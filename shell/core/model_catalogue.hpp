// The models the app offers for download: OpenAI's Whisper checkpoints as the
// Hugging Face hub serves them, each file pinned by its size and SHA-256. The
// engine's own model is made from them once, on this machine.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "model_fetch.hpp"

namespace vexlo::model_catalogue {

struct Model {
    std::string_view id;     // "tiny", "base", "small"
    std::string_view label;  // as the page shows it
    std::string_view repo;   // on the hub
    std::vector<model_fetch::Pin> files;
    // The engine's model (16-bit weights) made from the files takes about this much disk.
    std::uint64_t engine_bytes = 0;
};

const std::vector<Model>& models();

// Bytes of all files of a model.
std::uint64_t download_bytes(const Model& model);

}  // namespace vexlo::model_catalogue
