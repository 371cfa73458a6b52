/*
 * Converts a checkpoint into one ggml file in a single forward pass. convert_checkpoint() drives
 * it: it reads the JSON files and the tensor lists of all shards first, and only when these hold
 * does it write the header, mel filters, vocabulary and tensors, in that order. The helpers report
 * failure through an empty optional or false and put the message into the error string passed to
 * them, which is mostly result.error. A failure or cancel inside the tensor loop leaves a partly
 * written output, so only result.ok marks a complete file.
 */
#include "checkpoint.hpp"

#include "ggml_out.hpp"
#include "mel.hpp"
#include "safetensors.hpp"

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <set>
#include <vector>

namespace vexlo::recognition {
namespace {

using nlohmann::json;

constexpr const char* kNotACheckpoint = "Dieser Ordner ist kein Whisper-Modell: ";
// 64 MiB, that is 67108864 bytes. read_text() checks it before it allocates, so a huge file is
// refused by its size alone.
constexpr std::uint64_t kMaxJsonFile = 64u << 20;

// Tensor names of the Hugging Face model → whisper.cpp's, as convert-h5-to-ggml.py maps them.
const std::map<std::string, std::string>& renames() {
    // Two kinds of keys share this map: fragments from inside a block ("fc1"), which ggml_name()
    // looks up without prefix and suffix, and full names ("decoder.layer_norm.bias"). Both need an
    // exact match.
    static const std::map<std::string, std::string> m = {
        {"self_attn.k_proj", "attn.key"},
        {"self_attn.q_proj", "attn.query"},
        {"self_attn.v_proj", "attn.value"},
        {"self_attn.out_proj", "attn.out"},
        {"self_attn_layer_norm", "attn_ln"},
        {"encoder_attn.q_proj", "cross_attn.query"},
        {"encoder_attn.k_proj", "cross_attn.key"},
        {"encoder_attn.v_proj", "cross_attn.value"},
        {"encoder_attn.out_proj", "cross_attn.out"},
        {"encoder_attn_layer_norm", "cross_attn_ln"},
        {"fc1", "mlp.0"},
        {"fc2", "mlp.2"},
        {"final_layer_norm", "mlp_ln"},
        {"encoder.layer_norm.bias", "encoder.ln_post.bias"},
        {"encoder.layer_norm.weight", "encoder.ln_post.weight"},
        {"encoder.embed_positions.weight", "encoder.positional_embedding"},
        {"decoder.layer_norm.bias", "decoder.ln.bias"},
        {"decoder.layer_norm.weight", "decoder.ln.weight"},
        {"decoder.embed_positions.weight", "decoder.positional_embedding"},
        {"decoder.embed_tokens.weight", "decoder.token_embedding.weight"},
    };
    return m;
}

std::vector<std::string> split(const std::string& s, char by) {
    // Starts with one empty part, so back() is valid from the first character on. An empty string
    // gives one empty part, and two separators in a row give an empty part between them.
    std::vector<std::string> parts(1);
    for (char c : s) {
        if (c == by) parts.emplace_back();
        else parts.back() += c;
    }
    return parts;
}

// Joins the half-open range [from, to) with dots; an empty range gives an empty string.
std::string join(const std::vector<std::string>& parts, size_t from, size_t to) {
    std::string s;
    for (size_t i = from; i < to; ++i) s += (i > from ? "." : "") + parts[i];
    return s;
}

// whisper.cpp's name for a checkpoint tensor; empty for one the model does not
// need (proj_out, tied to the token embedding), nothing for an unknown one.
std::optional<std::string> ggml_name(std::string name) {
    if (name.starts_with("model.")) name.erase(0, 6);
    if (name == "proj_out.weight") return std::string();
    auto nn = split(name, '.');
    // Five parts are the shortest block tensor, as in "encoder.layers.0.fc1.weight". The join
    // leaves out the first three parts and the last one, so weight and bias share one map entry.
    if (nn.size() >= 5 && nn[1] == "layers") {
        const auto found = renames().find(join(nn, 3, nn.size() - 1));
        if (found == renames().end()) return std::nullopt;
        return nn[0] + ".blocks." + nn[2] + "." + found->second + "." + nn.back();
    }
    const auto found = renames().find(name);
    if (found != renames().end()) return found->second;
    // These four keep their names, so they are listed here; a name found in neither place is
    // reported as unknown instead of being passed through.
    static const std::set<std::string> kept = {"encoder.conv1.weight", "encoder.conv1.bias", "encoder.conv2.weight",
                                               "encoder.conv2.bias"};
    if (kept.contains(name)) return name;
    return std::nullopt;
}

bool read_text(Reader& file, std::string& text) {
    if (file.size() > kMaxJsonFile) return false;
    text.resize(file.size());
    return file.read_at(0, text.data(), text.size());
}

// `required` only decides whether a missing file sets the error. A file that is there but too
// large, unreadable or not a JSON object sets it in both cases, so callers with an optional file
// pass a separate string.
std::optional<json> read_json(const OpenFile& open, const std::string& name, std::string& error, bool required) {
    auto file = open(name);
    if (!file) {
        if (required) error = std::string(kNotACheckpoint) + name + " fehlt.";
        return std::nullopt;
    }
    std::string text;
    if (!read_text(*file, text)) {
        error = std::string(kNotACheckpoint) + name + " ist zu groß oder nicht lesbar.";
        return std::nullopt;
    }
    // With exceptions turned off, a syntax error comes back as a discarded value, which the next
    // line tests. An empty file ends there too.
    auto parsed = json::parse(text, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) {
        error = std::string(kNotACheckpoint) + name + " ist kein gültiges JSON.";
        return std::nullopt;
    }
    return parsed;
}

// The GPT-2 byte-level alphabet: the printable bytes stand for themselves, the
// others for the code points from 256 on, in byte order.
std::map<char32_t, std::uint8_t> byte_decoder() {
    std::map<char32_t, std::uint8_t> d;
    char32_t next = 256;
    for (int b = 0; b < 256; ++b) {
        const bool printable = (b >= '!' && b <= '~') || (b >= 0xA1 && b <= 0xAC) || (b >= 0xAE && b <= 0xFF);
        // `next` advances only for the unprintable bytes. There are 68 of them, so they take the
        // code points 256 to 323; the space, byte 32, follows 32 other unprintable ones and
        // becomes 288.
        d[printable ? static_cast<char32_t>(b) : next++] = static_cast<std::uint8_t>(b);
    }
    return d;
}

// Decodes UTF-8 and maps each code point back to its byte; false on a code
// point outside the alphabet.
bool token_bytes(const std::string& utf8, const std::map<char32_t, std::uint8_t>& decoder, std::string& out) {
    out.clear();
    for (size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        char32_t cp;
        int n;
        // The lead byte gives the sequence length and its own payload bits. Example: C4 A0 has
        // length 2 and payload 4, and 4 << 6 | 0x20 = 288, which the decoder maps back to a space.
        if (c < 0x80) cp = c, n = 1;
        else if ((c >> 5) == 6) cp = c & 0x1f, n = 2;
        else if ((c >> 4) == 14) cp = c & 0x0f, n = 3;
        else if ((c >> 3) == 30) cp = c & 0x07, n = 4;
        else return false;
        // A sequence cut off by the end of the string is refused before its continuation bytes are
        // read.
        if (i + n > utf8.size()) return false;
        for (int k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3f);
        i += n;
        const auto found = decoder.find(cp);
        if (found == decoder.end()) return false;
        out += static_cast<char>(found->second);
    }
    return true;
}

struct Hparams {
    std::int32_t vocab, audio_ctx, d_model, enc_heads, enc_layers, text_ctx, dec_heads, dec_layers, mels;
};

std::optional<Hparams> read_hparams(const json& config, std::string& error) {
    const bool whisper = config.value("model_type", std::string()) == "whisper";
    // Accepts integers from 1 to 1048576 and treats everything else, null and missing keys
    // included, as absent. The upper bound also keeps 4 * d_model below within 32 bits.
    const auto number = [&](const char* key) -> std::optional<std::int32_t> {
        const auto it = config.find(key);
        if (it == config.end() || !it->is_number_integer() || it->get<std::int64_t>() <= 0 ||
            it->get<std::int64_t>() > (1 << 20))
            return std::nullopt;
        return it->get<std::int32_t>();
    };
    const auto vocab = number("vocab_size"), audio_ctx = number("max_source_positions"), d_model = number("d_model"),
               enc_heads = number("encoder_attention_heads"), enc_layers = number("encoder_layers"),
               dec_heads = number("decoder_attention_heads"), dec_layers = number("decoder_layers"),
               mels = number("num_mel_bins");
    if (!whisper || !vocab || !audio_ctx || !d_model || !enc_heads || !enc_layers || !dec_heads || !dec_layers || !mels) {
        error = std::string(kNotACheckpoint) + "config.json beschreibt kein Whisper-Modell.";
        return std::nullopt;
    }
    // whisper.cpp builds its feed-forward layers four times as wide as the model.
    for (const char* key : {"encoder_ffn_dim", "decoder_ffn_dim"}) {
        // Only a width that is present and differs is refused: a d_model of 384 needs 1536. A
        // missing key passes.
        const auto ffn = number(key);
        if (ffn && *ffn != 4 * *d_model) {
            error = "Dieses Whisper-Modell hat eine Form, die whisper.cpp nicht laden kann (" + std::string(key) + ").";
            return std::nullopt;
        }
    }
    // The text context: max_length where it is a number, as the conversion script reads it.
    auto text_ctx = number("max_length");
    // An absent or null max_length falls back to max_target_positions, and if that is unusable
    // too, to 448.
    if (!text_ctx) text_ctx = number("max_target_positions");
    return Hparams{*vocab, *audio_ctx, *d_model, *enc_heads, *enc_layers, text_ctx.value_or(448), *dec_heads,
                   *dec_layers, *mels};
}

// The mel filters as n_mels rows of 201 weights: the preprocessor's own (in
// either orientation) or, failing that, the Slaney filterbank.
std::vector<float> mel_filters(const std::optional<json>& preprocessor, int n_mels) {
    if (preprocessor) {
        const auto it = preprocessor->find("mel_filters");
        if (it != preprocessor->end() && it->is_array() && !it->empty() && (*it)[0].is_array()) {
            const size_t rows = it->size(), cols = (*it)[0].size();
            // The shape decides the orientation. When n_mels equals the number of bins both tests
            // hold, and the copy below then takes the array as rows.
            const bool as_rows = rows == size_t(n_mels) && cols == size_t(kMelFftBins);
            const bool as_cols = rows == size_t(kMelFftBins) && cols == size_t(n_mels);
            if (as_rows || as_cols) {
                std::vector<float> w(size_t(n_mels) * kMelFftBins);
                bool numbers = true;
                for (size_t r = 0; r < rows && numbers; ++r) {
                    const auto& row = (*it)[r];
                    numbers = row.is_array() && row.size() == cols;
                    for (size_t c = 0; c < cols && numbers; ++c) {
                        numbers = row[c].is_number();
                        // The target is always one row of bins per mel band. In the column layout
                        // the source entry [5][3] lands at 3 * 201 + 5 = 608.
                        if (numbers) w[as_rows ? r * kMelFftBins + c : c * kMelFftBins + r] = row[c].get<float>();
                    }
                }
                // A row of another length or an entry that is no number stops the copy; the
                // half-filled array is dropped and the computed filterbank is used.
                if (numbers) return w;
            }
        }
    }
    return slaney_mel_filters(n_mels);
}

// Owns the open reader together with the tensor list read from it. The reader must outlive
// open_shards(), since the tensor data is read only during the conversion.
struct Shard {
    std::string file;
    std::unique_ptr<Reader> reader;
    SafeTensors tensors;
};

// model.safetensors, or the shards model.safetensors.index.json names.
bool open_shards(const OpenFile& open, std::vector<Shard>& shards, std::string& error) {
    std::vector<std::string> files;
    if (auto single = open("model.safetensors")) {
        shards.push_back({"model.safetensors", std::move(single), {}});
    } else {
        // Whatever is wrong with the index, absent or malformed, the user is told that
        // model.safetensors is missing, so the detailed message is dropped.
        std::string ignored;
        const auto index = read_json(open, "model.safetensors.index.json", ignored, false);
        if (!index) {
            error = std::string(kNotACheckpoint) + "model.safetensors fehlt (nur safetensors-Gewichte werden gelesen).";
            return false;
        }
        const auto map = index->find("weight_map");
        // The index names a file once per tensor; the set keeps each file once, so it is opened
        // once and its tensors are not seen twice. It also fixes the order of the shards by name.
        std::set<std::string> names;
        if (map != index->end() && map->is_object())
            for (const auto& [tensor, file] : map->items())
                if (file.is_string()) names.insert(file.get<std::string>());
        if (names.empty()) {
            error = std::string(kNotACheckpoint) + "model.safetensors.index.json nennt keine Dateien.";
            return false;
        }
        for (const auto& name : names) {
            // A name with a "/" is never passed to `open`, which takes the name of a file in the
            // folder itself; it is reported as missing.
            auto reader = name.find('/') == std::string::npos ? open(name) : nullptr;
            if (!reader) {
                error = std::string(kNotACheckpoint) + name + " fehlt.";
                return false;
            }
            shards.push_back({name, std::move(reader), {}});
        }
    }
    for (auto& shard : shards) {
        auto tensors = read_safetensors(*shard.reader, shard.file, error);
        if (!tensors) return false;
        shard.tensors = std::move(*tensors);
    }
    return true;
}

// Squeezed as numpy's squeeze() does; the convolution biases become [n, 1].
std::vector<std::int64_t> ggml_dims(const TensorInfo& t, const std::string& name) {
    std::vector<std::int64_t> shape;
    for (auto d : t.shape)
        if (d != 1) shape.push_back(d);
    // The 1 is added after the squeeze, which would remove it again. A bias of shape [384] becomes
    // [384, 1] and, reversed, {1, 384}; a weight of shape [384, 80, 3] becomes {3, 80, 384}.
    if (name == "encoder.conv1.bias" || name == "encoder.conv2.bias") shape.push_back(1);
    return {shape.rbegin(), shape.rend()};
}

// As whisper.cpp creates its tensors: the matrices in the model's weight type,
// the convolution weights in F16, everything else in F32.
GgmlType ggml_type(const std::string& name, size_t n_dims, GgmlType matrices) {
    // The convolution biases and position embeddings must be named here: they have two dimensions
    // by now and would otherwise be stored as matrices.
    const bool small = n_dims < 2 || name == "encoder.conv1.bias" || name == "encoder.conv2.bias" ||
                       name == "encoder.positional_embedding" || name == "decoder.positional_embedding";
    if (small) return GgmlType::F32;
    // The three-dimensional convolution weights stay F16 even when the matrices are quantized.
    return n_dims == 2 ? matrices : GgmlType::F16;
}

}  // namespace

Conversion convert_checkpoint(const OpenFile& open, Writer& out, const Progress& progress, const CancelCheck& cancel,
                              GgmlType matrices) {
    Conversion result;
    // An alias, so a helper's message is already in the result at every early return; `ok` is
    // still false there.
    std::string& error = result.error;
    const auto config = read_json(open, "config.json", error, true);
    if (!config) return result;
    const auto hp = read_hparams(*config, error);
    if (!hp) return result;
    const auto vocab = read_json(open, "vocab.json", error, true);
    if (!vocab) return result;
    // Kept apart from result.error because a bad preprocessor file is no failure: mel_filters()
    // then computes the filters.
    std::string preprocessor_error;
    const auto preprocessor = read_json(open, "preprocessor_config.json", preprocessor_error, false);

    // The vocabulary by id: ids must run 0 … n−1, as whisper.cpp numbers them by position.
    std::vector<std::string> tokens(vocab->size());
    std::vector<bool> seen(vocab->size());
    const auto decoder = byte_decoder();
    for (const auto& [text, id] : vocab->items()) {
        const bool fits = id.is_number_unsigned() && id.get<std::uint64_t>() < tokens.size();
        // The order matters: `fits` guards the indexing that follows it. With n entries, every id
        // below n and none seen twice, the ids cover 0 to n−1 without a gap.
        if (!fits || seen[id.get<size_t>()] || !token_bytes(text, decoder, tokens[id.get<size_t>()])) {
            error = std::string(kNotACheckpoint) + "vocab.json ist kein Whisper-Vokabular.";
            return result;
        }
        seen[id.get<size_t>()] = true;
    }

    std::vector<Shard> shards;
    if (!open_shards(open, shards, error)) return result;
    // The sum includes tensors that are skipped later, and `done` counts them too, so the progress
    // ends at exactly 1.
    std::uint64_t total = 0, done = 0;
    for (const auto& s : shards)
        for (const auto& t : s.tensors.tensors) total += t.end - t.begin;

    // Every matrix has rows of d_model or 4 × d_model values; a quantized type needs whole blocks of them.
    if (matrices == GgmlType::F32 || !fits_rows(matrices, hp->d_model)) {
        error = "Dieses Whisper-Modell lässt sich nicht in die gewählte Form bringen (d_model " +
                std::to_string(hp->d_model) + ").";
        return result;
    }
    const std::int32_t ftype = ggml_file_type(matrices);
    result.facts = {hp->vocab, hp->audio_ctx, hp->d_model, hp->enc_heads, hp->enc_layers, hp->text_ctx,
                    hp->d_model, hp->dec_heads, hp->dec_layers, hp->mels, ftype};
    GgmlOut g(out);
    g.i32(kGgmlMagic);
    // The reader tells these values apart by position alone, so the order is part of the format.
    // d_model appears twice, as the width of the encoder and of the decoder.
    for (auto v : {hp->vocab, hp->audio_ctx, hp->d_model, hp->enc_heads, hp->enc_layers, hp->text_ctx, hp->d_model,
                   hp->dec_heads, hp->dec_layers, hp->mels, ftype})
        g.i32(v);
    const auto filters = mel_filters(preprocessor, hp->mels);
    g.i32(hp->mels);
    g.i32(kMelFftBins);
    g.bytes(filters.data(), filters.size() * sizeof(float));
    // This count comes from vocab.json, not from vocab_size in the header above, and the two may
    // differ.
    g.i32(static_cast<std::int32_t>(tokens.size()));
    for (const auto& t : tokens) {
        g.i32(static_cast<std::int32_t>(t.size()));
        g.bytes(t.data(), t.size());
    }

    // Holds the converted names across all shards, for finding duplicates and for the count at the
    // end.
    std::set<std::string> written;
    std::vector<float> values;
    for (auto& shard : shards) {
        for (const auto& t : shard.tensors.tensors) {
            // Checked once per tensor, so a cancel takes effect after the tensor in progress has
            // been written.
            if (cancel && cancel()) {
                result.cancelled = true;
                error = "Abgebrochen.";
                return result;
            }
            const auto name = ggml_name(t.name);
            if (!name) {
                error = std::string(kNotACheckpoint) + "unbekannter Tensor " + t.name + ".";
                return result;
            }
            // proj_out is the token embedding again: whisper.cpp does without it.
            if (!name->empty()) {
                // Compares converted names: "model.encoder.conv1.bias" and "encoder.conv1.bias" in
                // one checkpoint would collide here.
                if (!written.insert(*name).second) {
                    error = std::string(kNotACheckpoint) + "der Tensor " + t.name + " kommt doppelt vor.";
                    return result;
                }
                if (!read_tensor_f32(*shard.reader, t, values, error)) return result;
                const auto dims = ggml_dims(t, *name);
                // The type is chosen from the number of dimensions after squeezing, so `dims` has
                // to be computed first.
                g.tensor(*name, dims, ggml_type(*name, dims.size(), matrices), values);
                // The writer swallows failures and skips later writes; asking after each tensor
                // avoids reading and converting the rest for nothing.
                if (!g.ok()) {
                    error = out.failure();
                    return result;
                }
            }
            done += t.end - t.begin;
            if (progress && total) progress(double(done) / double(total));
        }
    }
    // Every tensor whisper.cpp loads: 7 of the encoder, 4 of the decoder, and
    // 15 per encoder and 24 per decoder block.
    const size_t wanted = 7 + 4 + 15 * size_t(hp->enc_layers) + 24 * size_t(hp->dec_layers);
    if (written.size() != wanted) {
        error = std::string(kNotACheckpoint) + "model.safetensors ist unvollständig.";
        return result;
    }
    if (!g.ok()) {
        error = out.failure();
        return result;
    }
    result.ok = true;
    return result;
}

}  // namespace vexlo::recognition
