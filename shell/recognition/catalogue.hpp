// The models the app offers for download: openai's Whisper checkpoints on
// Hugging Face, each file pinned to a revision, a byte size and a SHA-256, and
// converted into whisper.cpp's format on this computer. Downloaded files are
// data, never run; one that does not match its hash is thrown away.
#pragma once

#include <whisper.h>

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
    std::string_view repo;      // "openai/whisper-tiny"
    std::string_view revision;  // the commit the files are pinned to
    std::span<const CatalogueFile> files;
    std::uint64_t converted_bytes;  // the ggml model on disk after conversion
    whisper_alignment_heads_preset alignment_heads;  // for DTW word times
};

std::span<const CatalogueModel> catalogue();
const CatalogueModel* find_model(std::string_view id);

// The hub's address: HF_ENDPOINT when set (users behind a mirror, tests with
// the machine's cache), else Hugging Face itself. Without a trailing "/".
std::string hub_endpoint();

// Where a file of a model is downloaded from.
std::string download_url(const std::string& endpoint, const CatalogueModel& model, const CatalogueFile& file);

}  // namespace vexlo::recognition
