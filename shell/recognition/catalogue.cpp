/*
 * Holds the fixed download table and the small functions that read it. The tables are constexpr
 * data in static storage, so the span from catalogue() and a pointer from find_model() stay valid
 * for the whole run and nobody frees them. Each model entry views its own file array, and the
 * vocabulary and preprocessor entries are copied from one constant into all three arrays.
 * download_bytes() and download_url() work only from the entries they are given.
 */
#include "catalogue.hpp"

#include <numeric>

namespace vexlo::recognition {
namespace {

// The three checkpoints share their vocabulary and preprocessor files.
constexpr CatalogueFile kVocab{"vocab.json", 835550, "8f680bba319e01a653d2e8a5dbc17a9157179e0576e6ce74ce0c06356c6e24f9"};
constexpr CatalogueFile kPreprocessor{"preprocessor_config.json", 184990,
                                      "9b5cd03a36fbb8a627c64d98a5b5b126ead95a77720723944487311f0110b666"};

constexpr CatalogueFile kTiny[] = {
    {"config.json", 1983, "ffdccec4f3211f4c63310f2b7098f309fe70f3952cedc5e4d11e43f5b2379b98"},
    kVocab,
    kPreprocessor,
    {"model.safetensors", 151061672, "7ebd0e69e78190ffe1438491fa05cc1f5c1aa3a4c4db3bc1723adbb551ea2395"},
};
constexpr CatalogueFile kBase[] = {
    {"config.json", 1983, "a153c53883a6799b6f056b4a8d1a515c9926d03994682ba88a7616618d7da0c1"},
    kVocab,
    kPreprocessor,
    {"model.safetensors", 290403936, "07cadb9f25677c8d50df603e66a98fbd842cce45047139baeb16e6219a1e807b"},
};
constexpr CatalogueFile kSmall[] = {
    {"config.json", 1967, "e6a2b489da1b5aed65a8eb8d1e7466fa867ad5643a8bc138ba708bd56b2875c4"},
    kVocab,
    kPreprocessor,
    {"model.safetensors", 966995080, "1d7734884874f1a1513ed9aa760a4f8e97aaa02fd6d93a3a85d27b2ae9ca596b"},
};

constexpr CatalogueModel kModels[] = {
    {"tiny", "Tiny", "openai/whisper-tiny", "169d4a4341b33bc18d8881c4b69c2e104e1cc0af", kTiny, GgmlType::F16, 77691730},
    {"base", "Base", "openai/whisper-base", "e37978b90ca9030d5170a5c07aadb050351a65bb", kBase, GgmlType::F16, 147951482},
    {"small", "Small", "openai/whisper-small", "973afd24965f72e36ca33b3055d56a652f456b4d", kSmall, GgmlType::F16,
     487601984},
};

}  // namespace

std::span<const CatalogueModel> catalogue() { return kModels; }

// An exact, case-sensitive match on the id: "base" is found, "Base" is not and gives null.
const CatalogueModel* find_model(std::string_view id) {
    for (const auto& m : kModels)
        if (m.id == id) return &m;
    return nullptr;
}

std::uint64_t download_bytes(const CatalogueModel& model) {
    // The start value is a 64-bit zero because accumulate keeps its running sum in that type; a
    // plain 0 would make it an int. For base: 1983 + 835550 + 184990 + 290403936 = 291426459.
    return std::accumulate(model.files.begin(), model.files.end(), std::uint64_t{0},
                           [](std::uint64_t sum, const CatalogueFile& f) { return sum + f.bytes; });
}

std::string download_url(std::string_view endpoint, const CatalogueModel& model, const CatalogueFile& file) {
    return std::string(endpoint) + "/" + std::string(model.repo) + "/resolve/" + std::string(model.revision) + "/" +
           std::string(file.name);
}

}  // namespace vexlo::recognition
