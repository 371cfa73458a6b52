/*
 * Builds a tiny Whisper checkpoint in memory, with one encoder and one decoder layer, as a map
 * from file names to contents. make_checkpoint draws the tensors, then serialises them with the
 * JSON files, in one weights file or two shards. It keeps the tensors beside the files, so a test
 * can compare converted values with what went in. opener presents the map as a folder, and
 * converted runs the real conversion over it.
 */
#include "checkpoint_fixture.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <bit>
#include <cstring>
#include <random>

namespace vexlo::recognition::fixture {
namespace {

using nlohmann::json;

// Rounds to what the dtype keeps, so a test can compare converted values exactly.
float stored(float v, const std::string& dtype, std::uint16_t& bits) {
    const auto u = std::bit_cast<std::uint32_t>(v);
    if (dtype == "BF16") {
        // BF16 is the upper half of an F32, so dropping the low 16 bits keeps sign and exponent
        // and cuts the mantissa to 7 bits.
        bits = static_cast<std::uint16_t>(u >> 16);
        return std::bit_cast<float>(static_cast<std::uint32_t>(bits) << 16);
    }
    // F16 of a value in the normal range, truncated: the fixture's values are small and never subnormal.
    const std::uint32_t sign = (u >> 16) & 0x8000u;
    // Moves the exponent from bias 127 to bias 15. For 0.1 the field 123 becomes 11, and the bits
    // are 0x2E66, which read back as about 0.09998.
    const int exp = static_cast<int>((u >> 23) & 0xff) - 127 + 15;
    bits = static_cast<std::uint16_t>(sign | (static_cast<std::uint32_t>(exp) << 10) | ((u >> 13) & 0x3ffu));
    return std::bit_cast<float>((sign << 16) | (static_cast<std::uint32_t>(exp - 15 + 127) << 23) |
                                ((bits & 0x3ffu) << 13));
}

std::vector<FixtureTensor> weights() {
    // The fixed seed repeats the same values on each run with the same standard library. Tensors
    // draw from one sequence, so adding or moving one changes the values of those after it.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(0.02f, 0.2f);
    std::vector<FixtureTensor> t;
    // Most tensors F32 as openai's checkpoints store them; a few F16 and BF16, as fine-tuned ones may.
    const auto add = [&](const std::string& name, std::vector<std::int64_t> shape, const std::string& dtype = "F32") {
        FixtureTensor f{name, dtype, shape, {}};
        std::int64_t n = 1;
        for (auto d : shape) n *= d;
        f.values.resize(static_cast<size_t>(n));
        std::uint16_t bits;
        // Keeps the rounded value, not the drawn one. Rounding it again changes nothing, so
        // safetensors_bytes can later derive the same bits from it.
        for (auto& v : f.values) v = dtype == "F32" ? value(random) : stored(value(random), dtype, bits);
        t.push_back(std::move(f));
    };
    const std::int64_t d = kDModel;
    add("model.encoder.conv1.weight", {d, kMels, 3}, "F16");
    add("model.encoder.conv1.bias", {d});
    add("model.encoder.conv2.weight", {d, d, 3});
    add("model.encoder.conv2.bias", {d}, "BF16");
    add("model.encoder.embed_positions.weight", {kAudioCtx, d});
    // Whisper's key projection has no bias, hence seven tensors rather than eight.
    const auto attention = [&](const std::string& at) {
        add(at + ".k_proj.weight", {d, d});
        add(at + ".v_proj.weight", {d, d});
        add(at + ".v_proj.bias", {d});
        add(at + ".q_proj.weight", {d, d}, "BF16");
        add(at + ".q_proj.bias", {d});
        add(at + ".out_proj.weight", {d, d});
        add(at + ".out_proj.bias", {d});
    };
    const auto block_end = [&](const std::string& at) {
        add(at + ".fc1.weight", {kFfn, d});
        add(at + ".fc1.bias", {kFfn});
        add(at + ".fc2.weight", {d, kFfn});
        add(at + ".fc2.bias", {d});
        add(at + ".final_layer_norm.weight", {d});
        add(at + ".final_layer_norm.bias", {d});
    };
    attention("model.encoder.layers.0.self_attn");
    add("model.encoder.layers.0.self_attn_layer_norm.weight", {d});
    add("model.encoder.layers.0.self_attn_layer_norm.bias", {d});
    block_end("model.encoder.layers.0");
    add("model.encoder.layer_norm.weight", {d});
    add("model.encoder.layer_norm.bias", {d});
    add("model.decoder.embed_tokens.weight", {kVocab, d});
    add("model.decoder.embed_positions.weight", {kTextCtx, d});
    attention("model.decoder.layers.0.self_attn");
    add("model.decoder.layers.0.self_attn_layer_norm.weight", {d});
    add("model.decoder.layers.0.self_attn_layer_norm.bias", {d});
    // Only the decoder attends to the encoder's output, so its layer has this second attention
    // block.
    attention("model.decoder.layers.0.encoder_attn");
    add("model.decoder.layers.0.encoder_attn_layer_norm.weight", {d});
    add("model.decoder.layers.0.encoder_attn_layer_norm.bias", {d});
    block_end("model.decoder.layers.0");
    add("model.decoder.layer_norm.weight", {d});
    add("model.decoder.layer_norm.bias", {d});
    // Has its own random values, unlike embed_tokens of the same shape, so a mix-up of the two
    // would show.
    add("proj_out.weight", {kVocab, d});
    return t;
}

std::string vocab_json() {
    // The byte alphabet first (printable ASCII as itself, "Ġ" for a blank …),
    // then made-up tokens up to <|endoftext|> at 50257, as GPT-2 numbers them.
    json v = json::object();
    // Bytes that are not printable take code points from 256 upwards in byte order. The blank,
    // byte 32, is the 33rd of them and gets 288, which is "Ġ".
    int next = 256;
    for (int b = 0; b < 256; ++b) {
        const bool printable = (b >= '!' && b <= '~') || (b >= 0xA1 && b <= 0xAC) || (b >= 0xAE && b <= 0xFF);
        const char32_t cp = printable ? static_cast<char32_t>(b) : static_cast<char32_t>(next++);
        std::string utf8;
        if (cp < 0x80) utf8 += static_cast<char>(cp);
        else utf8 += static_cast<char>(0xC0 | (cp >> 6)), utf8 += static_cast<char>(0x80 | (cp & 0x3f));
        v[utf8] = b;
    }
    v["\xC4\xA0Hallo"] = 256;  // "ĠHallo": " Hallo"
    // Fills the ids without a hole, so that 0 to 50257 each occur once. The JSON object sorts by
    // key, so the dump is not in id order.
    for (int id = 257; id < 50257; ++id) v["tok" + std::to_string(id)] = id;
    v["<|endoftext|>"] = 50257;
    return v.dump();
}

std::string preprocessor_json(const CheckpointOptions& o) {
    json p = {{"feature_size", kMels}, {"n_fft", 400}, {"hop_length", 160}, {"sampling_rate", 16000}};
    if (o.mel_filters) {
        // Recognisable weights, so a test can tell which orientation was read.
        const int rows = o.transposed_filters ? 201 : kMels, cols = o.transposed_filters ? kMels : 201;
        json m = json::array();
        for (int r = 0; r < rows; ++r) {
            json row = json::array();
            for (int c = 0; c < cols; ++c) {
                const int mel = o.transposed_filters ? c : r, bin = o.transposed_filters ? r : c;
                // The same filter weight lands at either position: mel 2, bin 5 is 2005, at [2][5]
                // or, transposed, at [5][2]. Bins stay below 201, so the two parts cannot run
                // together.
                row.push_back(mel * 1000 + bin);
            }
            m.push_back(row);
        }
        p["mel_filters"] = m;
    }
    return p.dump();
}

}  // namespace

std::string safetensors_bytes(const std::vector<FixtureTensor>& tensors) {
    json header = json::object();
    std::string data;
    for (const auto& t : tensors) {
        // Offsets count from the start of the data part, not of the file, so they do not depend on
        // the header's length.
        const size_t begin = data.size();
        for (float v : t.values) {
            if (t.dtype == "F32") {
                data.append(reinterpret_cast<const char*>(&v), 4);
            } else {
                std::uint16_t bits;
                stored(v, t.dtype, bits);
                data.append(reinterpret_cast<const char*>(&bits), 2);
            }
        }
        header[t.name] = {{"dtype", t.dtype}, {"shape", t.shape}, {"data_offsets", {begin, data.size()}}};
    }
    // An entry of the header that is not a tensor: it has no dtype, shape or offsets, and a reader
    // has to pass over it.
    header["__metadata__"] = {{"format", "pt"}};
    std::string h = header.dump();
    // Pads the header with blanks, which JSON ignores, to a multiple of 8: 61 bytes get 3 more.
    // The outer remainder keeps a length of 64 from getting 8.
    h.append((8 - h.size() % 8) % 8, ' ');
    std::string out(8, '\0');
    // Taken after padding, so the data starts at exactly 8 + n. The copy uses the machine's byte
    // order, like the raw values above, and so needs a little-endian machine.
    const std::uint64_t n = h.size();
    std::memcpy(out.data(), &n, 8);
    return out + h + data;
}

Checkpoint make_checkpoint(const CheckpointOptions& options) {
    Checkpoint c;
    c.tensors = weights();
    const json config = {{"model_type", "whisper"},
                         {"architectures", {"WhisperForConditionalGeneration"}},
                         {"vocab_size", kVocab},
                         {"num_mel_bins", kMels},
                         {"d_model", kDModel},
                         {"encoder_layers", 1},
                         {"decoder_layers", 1},
                         {"encoder_attention_heads", kHeads},
                         {"decoder_attention_heads", kHeads},
                         {"encoder_ffn_dim", kFfn},
                         {"decoder_ffn_dim", kFfn},
                         {"max_source_positions", kAudioCtx},
                         {"max_target_positions", kTextCtx},
                         {"max_length", kTextCtx}};
    c.files["config.json"] = config.dump();
    c.files["vocab.json"] = vocab_json();
    c.files["preprocessor_config.json"] = preprocessor_json(options);
    if (!options.shards) {
        c.files["model.safetensors"] = safetensors_bytes(c.tensors);
    } else {
        // With 51 tensors the first shard gets 25 and the second 26. The cut falls inside the
        // decoder's self-attention, after k_proj.weight, so one layer has to be gathered from both
        // files.
        const auto half = c.tensors.begin() + static_cast<std::ptrdiff_t>(c.tensors.size() / 2);
        const std::vector<FixtureTensor> first(c.tensors.begin(), half), second(half, c.tensors.end());
        c.files["model-00001-of-00002.safetensors"] = safetensors_bytes(first);
        c.files["model-00002-of-00002.safetensors"] = safetensors_bytes(second);
        json map = json::object();
        // The index names the shard for each tensor; these names must match the two files stored
        // above.
        for (const auto& t : first) map[t.name] = "model-00001-of-00002.safetensors";
        for (const auto& t : second) map[t.name] = "model-00002-of-00002.safetensors";
        c.files["model.safetensors.index.json"] = json{{"metadata", json::object()}, {"weight_map", map}}.dump();
    }
    return c;
}

// The returned function holds the folder by reference and passes on a view of its bytes, so the
// folder must outlive it. A name that is not in the folder gives a null reader.
OpenFile opener(const Folder& folder) {
    return [&folder](const std::string& name) -> std::unique_ptr<Reader> {
        const auto it = folder.find(name);
        if (it == folder.end()) return nullptr;
        return std::make_unique<BytesReader>(std::span<const std::uint8_t>(
            reinterpret_cast<const std::uint8_t*>(it->second.data()), it->second.size()));
    };
}

std::vector<std::uint8_t> converted(const Checkpoint& checkpoint) {
    BytesWriter out;
    const auto result = convert_checkpoint(opener(checkpoint.files), out);
    // EXPECT records a failure but does not stop, so after a failed conversion the caller still
    // gets whatever was written.
    EXPECT_TRUE(result.ok) << result.error;
    return out.bytes;
}

}  // namespace vexlo::recognition::fixture
