/*
 * Checks the model catalogue as data, with no download. The first test walks the models from
 * smallest to largest and compares each with the one before; the second pins the addresses and
 * total size for one model. A new or changed catalogue entry therefore needs matching changes
 * here.
 */
#include "catalogue.hpp"

#include <gtest/gtest.h>

#include <set>

namespace {

using namespace vexlo::recognition;

TEST(Catalogue, OffersTinyBaseAndSmallWithEveryFileTheConversionReads) {
    // The order matters: each converted size must exceed the one before it.
    const std::vector<std::string> ids = {"tiny", "base", "small"};
    std::uint64_t last_size = 0;
    for (const auto& id : ids) {
        const auto* m = find_model(id);
        ASSERT_NE(m, nullptr) << id;
        EXPECT_EQ(m->repo, "openai/whisper-" + id);
        EXPECT_FALSE(m->label.empty());
        EXPECT_EQ(m->revision.size(), 40u) << id;
        std::set<std::string_view> names;
        for (const auto& f : m->files) {
            names.insert(f.name);
            EXPECT_EQ(f.sha256.size(), 64u) << id << " " << f.name;
            EXPECT_EQ(f.sha256.find_first_not_of("0123456789abcdef"), std::string_view::npos) << f.name;
            EXPECT_GT(f.bytes, 0u);
        }
        // Comparing whole sets catches an extra file as well as a missing one.
        EXPECT_EQ(names, (std::set<std::string_view>{"config.json", "vocab.json", "preprocessor_config.json",
                                                     "model.safetensors"}))
            << id;
        // Starting from 0, this also demands a size above zero for the first model. The upper
        // bound that follows is half the download plus 2 %: for tiny, about 79.1 of 152.1 million
        // bytes.
        EXPECT_GT(m->converted_bytes, last_size) << id << " is larger than the model before it";
        // The checkpoints store 32-bit floats; the converted model keeps 16 bits or fewer per weight.
        EXPECT_LT(m->converted_bytes, download_bytes(*m) / 2 + download_bytes(*m) / 50) << id;
        last_size = m->converted_bytes;
    }
    EXPECT_EQ(catalogue().size(), ids.size());
    EXPECT_EQ(find_model("large"), nullptr);
}

TEST(Catalogue, DownloadsTheFilesOfThePinnedCommitFromTheHubOrAMirror) {
    const auto& tiny = *find_model("tiny");
    // Relies on the weights being listed last, as the expected addresses end in model.safetensors.
    const auto& weights = tiny.files.back();
    const struct {
        const char* endpoint;
        std::string url;
    } cases[] = {
        {"https://huggingface.co", "https://huggingface.co/openai/whisper-tiny/resolve/169d4a4341b33bc18d8881c4b69c2e104e1cc0af/"
                                   "model.safetensors"},
        {"https://mirror.example/hf", "https://mirror.example/hf/openai/whisper-tiny/resolve/"
                                      "169d4a4341b33bc18d8881c4b69c2e104e1cc0af/model.safetensors"},
    };
    for (const auto& c : cases) EXPECT_EQ(download_url(c.endpoint, tiny, weights), c.url) << c.endpoint;
    EXPECT_EQ(download_bytes(tiny), 1983u + 835550u + 184990u + 151061672u);
}

}  // namespace
