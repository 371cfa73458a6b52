// A tiny Whisper checkpoint made in memory: the files of a Hugging Face
// folder (config.json, vocab.json, preprocessor_config.json and the
// safetensors weights, whole or in two shards) for a model of one encoder and
// one decoder block with random weights, small enough to convert and load in
// a test, large enough to be a real Whisper architecture.
#pragma once

#include "checkpoint.hpp"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vexlo::recognition::fixture {

struct FixtureTensor {
    std::string name;
    std::string dtype;  // "F32", "F16" or "BF16"
    std::vector<std::int64_t> shape;
    std::vector<float> values;  // as stored (already rounded for F16/BF16)
};

struct CheckpointOptions {
    bool shards = false;            // model.safetensors.index.json + two files
    bool mel_filters = true;        // the preprocessor carries its filters
    bool transposed_filters = false;  // stored [201][80], as newer transformers write them
};

// The folder as name → bytes.
using Folder = std::map<std::string, std::string>;

struct Checkpoint {
    Folder files;
    std::vector<FixtureTensor> tensors;  // as in the safetensors, in order
};

constexpr int kDModel = 32, kHeads = 2, kFfn = 4 * kDModel, kVocab = 51865, kAudioCtx = 1500, kTextCtx = 448, kMels = 80;

Checkpoint make_checkpoint(const CheckpointOptions& options = {});

// The bytes of a safetensors file holding these tensors.
std::string safetensors_bytes(const std::vector<FixtureTensor>& tensors);

// Opens the folder's files from memory (the folder must outlive the opener).
OpenFile opener(const Folder& folder);

// The checkpoint converted; fails the test when the conversion does.
std::vector<std::uint8_t> converted(const Checkpoint& checkpoint);

}  // namespace vexlo::recognition::fixture
