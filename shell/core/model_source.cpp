#include "model_source.hpp"

#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include <nlohmann/json.hpp>

namespace vexlo::model_source {
namespace {

namespace fs = std::filesystem;

// A whisper.cpp model file begins with the magic 0x67676d6c, stored little-endian.
constexpr std::array<char, 4> ggml_magic{'l', 'm', 'g', 'g'};
// config.json of a checkpoint is small; a large one is not what it claims.
constexpr std::uintmax_t max_config = 1u << 20;

bool regular(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

bool is_ggml(const fs::path& path) {
    std::ifstream in{path, std::ios::binary};
    std::array<char, 4> head{};
    return in.read(head.data(), head.size()) && head == ggml_magic;
}

bool is_whisper_config(const fs::path& path) {
    std::error_code error;
    if (fs::file_size(path, error) > max_config || error) return false;
    std::ifstream in{path, std::ios::binary};
    std::stringstream text;
    text << in.rdbuf();
    const auto config = nlohmann::json::parse(text.str(), nullptr, false);
    return config.is_object() && config.value("model_type", nlohmann::json{}) == "whisper";
}

std::uint64_t size_of(const fs::path& path) {
    std::error_code error;
    const auto size = fs::file_size(path, error);
    return error ? 0 : size;
}

}  // namespace

const char* const not_whisper =
    "Das ist kein Whisper-Modell. Bitte einen Ordner wählen, der eine whisper.cpp-Modelldatei (.bin) "
    "enthält oder ein Hugging-Face-Whisper-Modell (config.json, vocab.json und model.safetensors).";

bool resolve(const std::string& folder, Picked& out, std::string& error) {
    const fs::path dir{folder};
    std::error_code problem;
    if (!fs::is_directory(dir, problem)) {
        error = "Der gewählte Ordner ist nicht lesbar. Bitte einen anderen wählen.";
        return false;
    }
    const std::string name = dir.filename().empty() ? dir.parent_path().filename().string() : dir.filename().string();
    if (regular(dir / "config.json") && regular(dir / "model.safetensors")) {
        if (!is_whisper_config(dir / "config.json") || !regular(dir / "vocab.json")) {
            error = not_whisper;
            return false;
        }
        out = {local_engine::Source::checkpoint, dir.string(), name, size_of(dir / "model.safetensors")};
        return true;
    }
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(dir, problem))
        if (entry.path().extension() == ".bin" && regular(entry.path()) && is_ggml(entry.path())) found.push_back(entry.path());
    if (found.size() > 1) {
        error = "Im Ordner liegen mehrere whisper.cpp-Modelle. Bitte einen Ordner mit nur einem wählen.";
        return false;
    }
    if (found.empty()) {
        error = not_whisper;
        return false;
    }
    out = {local_engine::Source::ggml, found.front().string(), found.front().filename().string(), size_of(found.front())};
    return true;
}

}  // namespace vexlo::model_source
