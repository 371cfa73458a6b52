// The models the app offers for download: openai's Whisper checkpoints on
// Hugging Face, each file pinned to a revision, a byte size and a SHA-256, and
// converted into whisper.cpp's format on this computer. Downloaded files are
// data, never run; one that does not match its hash is thrown away. This is
// the one list of them: the window's model store and downloads read it, and
// the conversion writes the weight type it names. Plain data, no whisper.cpp:
// the window's process links it without the engine.
#pragma once

#include "ggml_out.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vexlo::recognition {

struct CatalogueFile {
    std::string_view name;    // in the repository, e.g. "model.safetensors"
    std::uint64_t bytes;
    std::string_view sha256;  // lower-case hex
};

struct CatalogueModel {
    std::string_view id;        // "tiny", "base", "small"
    std::string_view label;     // as the page shows it
    std::string_view repo;      // "openai/whisper-tiny"
    std::string_view revision;  // the commit the files are pinned to
    std::span<const CatalogueFile> files;
    GgmlType matrices;              // the weight matrices of the converted model
    std::uint64_t converted_bytes;  // the converted model on disk
};

std::span<const CatalogueModel> catalogue();
const CatalogueModel* find_model(std::string_view id);

// Bytes of all files of a model, as they are downloaded.
std::uint64_t download_bytes(const CatalogueModel& model);

// Where a file of a model is downloaded from: <endpoint>/<repo>/resolve/<revision>/<file>.
// `endpoint` is the hub's address without a trailing "/" (Hugging Face itself, or
// the mirror HF_ENDPOINT names).
std::string download_url(std::string_view endpoint, const CatalogueModel& model, const CatalogueFile& file);

}  // namespace vexlo::recognition
