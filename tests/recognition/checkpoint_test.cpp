/*
 * Converts the fixture's small Whisper checkpoint in memory and checks the ggml model file that
 * comes out. parse reads the bytes back with its own code into a GgmlModel, so that names, dims,
 * types and values can be compared with the tensors the fixture kept, which source finds by their
 * old names. Two tests also hand the bytes to whisper.cpp's own loader. Others edit the folder,
 * the callbacks or the writer and check what convert_checkpoint puts in its result: a refusal, a
 * cancellation or a failed write. The last test looks at the mel filters alone.
 */
#include "checkpoint.hpp"
#include "checkpoint_fixture.hpp"
#include "mel.hpp"
#include "model_check.hpp"

#include <ggml.h>
#include <gtest/gtest.h>
#include <whisper.h>

#include <nlohmann/json.hpp>

#include <cstring>
#include <map>

namespace {

using namespace vexlo::recognition;
using namespace vexlo::recognition::fixture;

// The parts of a ggml Whisper model file, read back the way whisper.cpp reads it.
struct GgmlTensor {
    // Innermost first, the reverse of the safetensors shape: a [51865, 32] matrix reads back as
    // {32, 51865}, and dims[0] is the length of a row.
    std::vector<std::int32_t> dims;
    std::int32_t type;
    // Floats whatever the stored type, so one comparison serves F32, F16 and the quantized types.
    std::vector<float> values;
};
struct GgmlModel {
    std::vector<std::int32_t> hparams;  // the eleven after the magic
    // Both come from the file and size the filter block that follows them; they are not taken from
    // n_mels.
    std::int32_t filter_rows = 0, filter_cols = 0;
    std::vector<float> filters;
    // The file stores no ids: a token's id is its position here.
    std::vector<std::string> tokens;
    // Keyed by the new name. A name written twice would take one entry, so size() counts distinct
    // names.
    std::map<std::string, GgmlTensor> tensors;
};

// Walks the file once from front to back with a single cursor. Its parts carry no offsets, only
// lengths, so each must be read in file order and to its exact size: one wrong count shifts all
// that follows.
GgmlModel parse(const std::vector<std::uint8_t>& b) {
    GgmlModel m;
    size_t at = 0;
    // Past the end it gives 0 and still moves the cursor, so a short file shows up as wrong
    // values, and the tensor loop, which compares the cursor with the size, still comes to an end.
    const auto i32 = [&] {
        std::int32_t v = 0;
        if (at + 4 <= b.size()) std::memcpy(&v, b.data() + at, 4);
        at += 4;
        return v;
    };
    EXPECT_EQ(i32(), 0x67676d6c);
    for (int i = 0; i < 11; ++i) m.hparams.push_back(i32());
    m.filter_rows = i32();
    m.filter_cols = i32();
    m.filters.resize(size_t(m.filter_rows) * size_t(m.filter_cols));
    std::memcpy(m.filters.data(), b.data() + at, m.filters.size() * 4);
    at += m.filters.size() * 4;
    const int n = i32();
    for (int i = 0; i < n; ++i) {
        const int len = i32();
        m.tokens.emplace_back(reinterpret_cast<const char*>(b.data() + at), size_t(len));
        at += size_t(len);
    }
    // The file holds no number of tensors; they simply follow each other until the bytes run out.
    while (at < b.size()) {
        GgmlTensor t;
        // The two reads happen left to right, as separate declarators do. The order in the file is
        // number of dims, length of the name, type, the dims themselves, then the name without a
        // terminating zero.
        const int n_dims = i32(), name_len = i32();
        t.type = i32();
        size_t count = 1;
        // emplace_back returns the element it just added, so each dim is stored and multiplied
        // into the count in one step.
        for (int i = 0; i < n_dims; ++i) count *= size_t(t.dims.emplace_back(i32()));
        const std::string name(reinterpret_cast<const char*>(b.data() + at), size_t(name_len));
        at += size_t(name_len);
        t.values.resize(count);
        if (t.type != 0 && t.type != 1) {
            // A quantized type: whole rows of blocks, turned back into floats by ggml.
            const auto type = static_cast<ggml_type>(t.type);
            // Quantized sizes follow from rows, not from single values. The token embedding in
            // Q8_0 has rows of 32 weights, one block of 32 bytes and a 2-byte scale, so it takes
            // 34 × 51865 = 1763410 bytes.
            const size_t bytes = ggml_row_size(type, t.dims[0]) * (count / size_t(t.dims[0]));
            EXPECT_LE(at + bytes, b.size()) << name;
            // EXPECT_LE only records the failure and goes on; this break is what keeps to_float
            // from reading beyond the buffer.
            if (at + bytes > b.size()) break;
            ggml_get_type_traits(type)->to_float(b.data() + at, t.values.data(), std::int64_t(count));
            at += bytes;
            m.tensors[name] = std::move(t);
            continue;
        }
        for (size_t i = 0; i < count; ++i) {
            if (t.type == 0) {
                std::memcpy(&t.values[i], b.data() + at, 4);
                at += 4;
            } else {
                ggml_fp16_t h;
                std::memcpy(&h, b.data() + at, 2);
                t.values[i] = ggml_fp16_to_fp32(h);
                at += 2;
            }
        }
        EXPECT_LE(at, b.size()) << name;
        m.tensors[name] = std::move(t);
    }
    return m;
}

// The reference points into c.tensors, so the checkpoint has to outlive it. A name that is not
// there throws, which GoogleTest reports as a failure of the running test.
const FixtureTensor& source(const Checkpoint& c, const std::string& name) {
    for (const auto& t : c.tensors)
        if (t.name == name) return t;
    throw std::runtime_error("no tensor " + name);
}

TEST(Checkpoint, WritesTheHeaderVocabularyAndFiltersWhisperCppReads) {
    const auto c = make_checkpoint();
    const auto m = parse(converted(c));
    // n_vocab, n_audio_ctx, n_audio_state, n_audio_head, n_audio_layer, n_text_ctx,
    // n_text_state, n_text_head, n_text_layer, n_mels, ftype (1: F16)
    EXPECT_EQ(m.hparams, (std::vector<std::int32_t>{kVocab, kAudioCtx, kDModel, kHeads, 1, kTextCtx, kDModel, kHeads, 1,
                                                    kMels, 1}));
    EXPECT_EQ(m.filter_rows, kMels);
    EXPECT_EQ(m.filter_cols, 201);
    // Index 5 × 201 + 7 = 1012 is bin 7 of mel 5. Away from the diagonal and the first row, it
    // tells the two storage orders apart.
    EXPECT_EQ(m.filters[5 * 201 + 7], 5007.0f);  // row = mel, column = frequency bin
    // An ASSERT, because the lines below index up to 50257. The vocabulary is shorter than the
    // 51865 of the header; the file states its own number of tokens.
    ASSERT_EQ(m.tokens.size(), 50258u);
    EXPECT_EQ(m.tokens[66], "B");
    EXPECT_EQ(m.tokens[32], " ");      // "Ġ" decodes to its byte
    EXPECT_EQ(m.tokens[10], "\n");     // "Ċ"
    // In UTF-8 the letter takes two bytes, C3 A4. The token must be the single byte E4, or text
    // put together from such partial tokens would come out garbled.
    EXPECT_EQ(m.tokens[0xE4], "\xE4");  // "ä" stands for byte 0xE4 alone
    EXPECT_EQ(m.tokens[256], " Hallo");
    EXPECT_EQ(m.tokens[50257], "<|endoftext|>");
}

TEST(Checkpoint, ReadsFiltersStoredEitherWayAndComputesMissingOnes) {
    CheckpointOptions transposed;
    transposed.transposed_filters = true;
    // Copied without transposing, index 1012 of a [201][80] table would be bin 12 of mel 52 (12 ×
    // 80 + 52), so the same expected value proves the turn.
    EXPECT_EQ(parse(converted(make_checkpoint(transposed))).filters[5 * 201 + 7], 5007.0f);

    CheckpointOptions none;
    none.mel_filters = false;
    const auto m = parse(converted(make_checkpoint(none)));
    // Compared exactly, not within a tolerance: the computed filters must reach the file as the
    // very floats slaney_mel_filters returns.
    EXPECT_EQ(m.filters, slaney_mel_filters(kMels));
}

TEST(Checkpoint, RenamesEveryTensorAndStoresItAsTheConversionScriptDoes) {
    const auto c = make_checkpoint();
    const auto m = parse(converted(c));
    static const struct {
        const char *from, *to;
        // The convolution biases gain a leading 1, {1, 32} for a stored [32]: whisper.cpp adds
        // them to an output of time × channels, and the 1 lets one value per channel spread over
        // time.
        std::vector<std::int32_t> dims;  // innermost first
        std::int32_t type;               // 0 F32, 1 F16
    } cases[] = {
        {"model.encoder.conv1.weight", "encoder.conv1.weight", {3, kMels, kDModel}, 1},
        {"model.encoder.conv1.bias", "encoder.conv1.bias", {1, kDModel}, 0},
        {"model.encoder.conv2.bias", "encoder.conv2.bias", {1, kDModel}, 0},
        {"model.encoder.embed_positions.weight", "encoder.positional_embedding", {kDModel, kAudioCtx}, 0},
        {"model.encoder.layers.0.self_attn.k_proj.weight", "encoder.blocks.0.attn.key.weight", {kDModel, kDModel}, 1},
        {"model.encoder.layers.0.self_attn.q_proj.bias", "encoder.blocks.0.attn.query.bias", {kDModel}, 0},
        {"model.encoder.layers.0.self_attn_layer_norm.weight", "encoder.blocks.0.attn_ln.weight", {kDModel}, 0},
        {"model.encoder.layers.0.fc1.weight", "encoder.blocks.0.mlp.0.weight", {kDModel, kFfn}, 1},
        {"model.encoder.layers.0.fc2.bias", "encoder.blocks.0.mlp.2.bias", {kDModel}, 0},
        {"model.encoder.layers.0.final_layer_norm.bias", "encoder.blocks.0.mlp_ln.bias", {kDModel}, 0},
        {"model.encoder.layer_norm.weight", "encoder.ln_post.weight", {kDModel}, 0},
        {"model.decoder.embed_tokens.weight", "decoder.token_embedding.weight", {kDModel, kVocab}, 1},
        {"model.decoder.embed_positions.weight", "decoder.positional_embedding", {kDModel, kTextCtx}, 0},
        {"model.decoder.layers.0.encoder_attn.k_proj.weight", "decoder.blocks.0.cross_attn.key.weight",
         {kDModel, kDModel}, 1},
        {"model.decoder.layers.0.encoder_attn.out_proj.bias", "decoder.blocks.0.cross_attn.out.bias", {kDModel}, 0},
        {"model.decoder.layers.0.encoder_attn_layer_norm.bias", "decoder.blocks.0.cross_attn_ln.bias", {kDModel}, 0},
        {"model.decoder.layers.0.self_attn.v_proj.weight", "decoder.blocks.0.attn.value.weight", {kDModel, kDModel}, 1},
        {"model.decoder.layer_norm.bias", "decoder.ln.bias", {kDModel}, 0},
    };
    for (const auto& want : cases) {
        const auto it = m.tensors.find(want.to);
        // ASSERT rather than EXPECT, since the iterator is dereferenced next.
        ASSERT_NE(it, m.tensors.end()) << want.to;
        EXPECT_EQ(it->second.dims, want.dims) << want.to;
        EXPECT_EQ(it->second.type, want.type) << want.to;
        const auto& from = source(c, want.from);
        ASSERT_EQ(it->second.values.size(), from.values.size()) << want.to;
        // Every 97th value keeps the large tensors quick: of the embedding's 1659680 values 17111
        // are compared. As 97 = 3 × 32 + 1, each step also lands one column further in a row of
        // 32, so a mix-up of rows and columns is noticed.
        for (size_t i = 0; i < from.values.size(); i += 97) {
            // F16 loses precision, so the expected value takes the same trip through ggml's
            // rounding; after that exact equality holds and no tolerance is needed.
            const float expected = want.type == 0 ? from.values[i] : ggml_fp16_to_fp32(ggml_fp32_to_fp16(from.values[i]));
            ASSERT_EQ(it->second.values[i], expected) << want.to << " [" << i << "]";
        }
    }
    // 7 encoder tensors and 15 per encoder block, 4 decoder tensors and 24 per
    // decoder block; proj_out is the token embedding again and is left out.
    EXPECT_EQ(m.tensors.size(), 7u + 15u + 4u + 24u);
    EXPECT_FALSE(m.tensors.contains("proj_out.weight"));
}

TEST(Checkpoint, LoadsInWhisperCppWithItsHyperparameters) {
    // The same expectations run for one weights file and for two shards: how the folder is split
    // must not show in the model.
    for (const bool shards : {false, true}) {
        CheckpointOptions o;
        o.shards = shards;
        const auto bytes = converted(make_checkpoint(o));
        auto params = whisper_context_default_params();
        params.use_gpu = false;
        // The parameter is a plain void* though the loader only reads from it, hence the cast. The
        // context belongs to the caller and is freed at the end of each round.
        whisper_context* ctx = whisper_init_from_buffer_with_params(const_cast<std::uint8_t*>(bytes.data()),
                                                                    bytes.size(), params);
        ASSERT_NE(ctx, nullptr) << "shards " << shards;
        EXPECT_EQ(whisper_model_n_vocab(ctx), kVocab);
        EXPECT_EQ(whisper_model_n_audio_ctx(ctx), kAudioCtx);
        EXPECT_EQ(whisper_model_n_audio_state(ctx), kDModel);
        EXPECT_EQ(whisper_model_n_audio_head(ctx), kHeads);
        EXPECT_EQ(whisper_model_n_text_ctx(ctx), kTextCtx);
        EXPECT_EQ(whisper_model_n_text_layer(ctx), 1);
        EXPECT_EQ(whisper_model_n_mels(ctx), kMels);
        EXPECT_EQ(whisper_model_ftype(ctx), 1);
        // whisper.cpp decides this by the size of the vocabulary, from 51865 entries up, which is
        // why the fixture cannot use a smaller kVocab.
        EXPECT_TRUE(whisper_is_multilingual(ctx));
        EXPECT_STREQ(whisper_token_to_str(ctx, 256), " Hallo");
        whisper_free(ctx);
        EXPECT_TRUE(is_whisper_model(bytes));
    }
}

TEST(Checkpoint, WritesTheMatricesInAQuantizedTypeThatWhisperCppLoads) {
    const auto c = make_checkpoint();
    const struct {
        GgmlType type;
        std::int32_t ftype;   // the header's: 1000 × the quantization version + ggml's file type
        // Q8_0 divides a block's largest magnitude by 127: 0.2 gives steps of 0.0016 and a
        // rounding error near 0.0008. Q5_0 divides by 16, giving steps of 0.0125 and an error near
        // 0.006, hence the wider limit.
        float tolerance;      // of a weight in 0.02 … 0.2 after the round trip
    } cases[] = {
        {GgmlType::Q8_0, 2007, 0.002f},
        {GgmlType::Q5_1, 2009, 0.01f},
        {GgmlType::Q5_0, 2008, 0.01f},
    };
    for (const auto& q : cases) {
        BytesWriter out;
        // The two empty arguments are the progress and cancel callbacks; both may be left out.
        const auto result = convert_checkpoint(opener(c.files), out, {}, {}, q.type);
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(result.facts.ftype, q.ftype);
        const auto m = parse(out.bytes);
        EXPECT_EQ(m.hparams.back(), q.ftype);
        // Matrices in the type asked for, the convolution weights in F16, vectors and positions in F32.
        const std::pair<const char*, std::int32_t> types[] = {
            {"encoder.blocks.0.attn.key.weight", std::int32_t(q.type)},
            {"decoder.token_embedding.weight", std::int32_t(q.type)},
            {"encoder.blocks.0.mlp.2.weight", std::int32_t(q.type)},
            {"encoder.conv1.weight", 1},
            {"encoder.positional_embedding", 0},
            {"decoder.blocks.0.attn.query.bias", 0},
        };
        // The enum's numbers are compared directly with those in the file, which parse hands to
        // ggml as ggml_type, so GgmlType has to keep ggml's numbering.
        for (const auto& [name, type] : types) EXPECT_EQ(m.tensors.at(name).type, type) << name;
        const auto& from = source(c, "model.encoder.layers.0.fc2.weight");
        const auto& to = m.tensors.at("encoder.blocks.0.mlp.2.weight");
        ASSERT_EQ(to.values.size(), from.values.size());
        // Here every value is compared, not a sample: an error in one block of 32 would be easy to
        // step over.
        for (size_t i = 0; i < from.values.size(); ++i)
            ASSERT_NEAR(to.values[i], from.values[i], q.tolerance) << matrix_name(q.type) << " [" << i << "]";

        auto params = whisper_context_default_params();
        params.use_gpu = false;
        whisper_context* ctx = whisper_init_from_buffer_with_params(out.bytes.data(), out.bytes.size(), params);
        ASSERT_NE(ctx, nullptr) << matrix_name(q.type);
        // whisper.cpp strips the quantization version while loading, so 2007 in the header comes
        // back as 7.
        EXPECT_EQ(whisper_model_ftype(ctx), q.ftype % 1000);
        whisper_free(ctx);
        EXPECT_TRUE(is_whisper_model(out.bytes));
    }

    // Rows that are no whole number of blocks cannot be quantized: said, not written wrong.
    auto odd = make_checkpoint();
    // Only the config changes and the stored tensors keep their width of 32, so the refusal has to
    // come from the configured width: 48 is one and a half blocks of 32.
    auto config = nlohmann::json::parse(odd.files["config.json"]);
    config["d_model"] = 48;
    config["encoder_ffn_dim"] = config["decoder_ffn_dim"] = 4 * 48;
    odd.files["config.json"] = config.dump();
    BytesWriter out;
    const auto refused = convert_checkpoint(opener(odd.files), out, {}, {}, GgmlType::Q5_0);
    EXPECT_FALSE(refused.ok);
    EXPECT_NE(refused.error.find("d_model 48"), std::string::npos) << refused.error;
}

TEST(Checkpoint, RefusesFoldersThatAreNotAWhisperModel) {
    // Each case starts from a fresh checkpoint, so edits never add up. Only the files are
    // returned, since they are all the converter gets to see.
    const auto change = [](auto edit) {
        auto c = make_checkpoint();
        edit(c);
        return c.files;
    };
    // Erasing from the list alone would change nothing for the converter; the safetensors bytes
    // have to be written again from what is left.
    const auto drop_tensor = [](Checkpoint& c, const std::string& name) {
        std::erase_if(c.tensors, [&](const FixtureTensor& t) { return t.name == name; });
        c.files["model.safetensors"] = safetensors_bytes(c.tensors);
    };
    static const std::string prefix = "Dieser Ordner ist kein Whisper-Modell: ";
    const struct {
        const char* what;
        Folder folder;
        std::string error;
    } cases[] = {
        {"empty folder", {}, prefix + "config.json fehlt."},
        {"another model's config", change([](Checkpoint& c) { c.files["config.json"] = R"({"model_type": "bert"})"; }),
         prefix + "config.json beschreibt kein Whisper-Modell."},
        {"config not JSON", change([](Checkpoint& c) { c.files["config.json"] = "<html>"; }),
         prefix + "config.json ist kein gültiges JSON."},
        {"no vocabulary", change([](Checkpoint& c) { c.files.erase("vocab.json"); }), prefix + "vocab.json fehlt."},
        {"vocabulary with a gap",
         change([](Checkpoint& c) { c.files["vocab.json"] = R"({"a": 0, "b": 2})"; }),
         prefix + "vocab.json ist kein Whisper-Vokabular."},
        {"no weights", change([](Checkpoint& c) { c.files.erase("model.safetensors"); }),
         prefix + "model.safetensors fehlt (nur safetensors-Gewichte werden gelesen)."},
        {"weights not safetensors", change([](Checkpoint& c) { c.files["model.safetensors"] = "PK\x03\x04 zip"; }),
         "model.safetensors ist keine gültige safetensors-Datei."},
        {"tensor missing", change([&](Checkpoint& c) { drop_tensor(c, "model.decoder.layer_norm.bias"); }),
         prefix + "model.safetensors ist unvollständig."},
        {"unknown tensor", change([](Checkpoint& c) {
             // A well-formed tensor under a name the conversion has no rule for: it must be
             // refused by name, not skipped.
             c.tensors.push_back({"model.encoder.adapter.weight", "F32", {2}, {1, 2}});
             c.files["model.safetensors"] = safetensors_bytes(c.tensors);
         }),
         prefix + "unbekannter Tensor model.encoder.adapter.weight."},
        {"shard missing", change([](Checkpoint& c) {
             // The single file has to go and the index come in its place, so that the weights are
             // looked for in the shard the index names.
             c.files.erase("model.safetensors");
             c.files["model.safetensors.index.json"] = R"({"weight_map": {"x": "model-1.safetensors"}})";
         }),
         prefix + "model-1.safetensors fehlt."},
        {"shard outside the folder", change([](Checkpoint& c) {
             // A shard name that leads out of the folder gets the same answer as one that is
             // absent.
             c.files.erase("model.safetensors");
             c.files["model.safetensors.index.json"] = R"({"weight_map": {"x": "../model.safetensors"}})";
         }),
         prefix + "../model.safetensors fehlt."},
    };
    for (const auto& c : cases) {
        BytesWriter out;
        const auto result = convert_checkpoint(opener(c.folder), out);
        EXPECT_FALSE(result.ok) << c.what;
        // The whole message is compared, so a change to its wording has to be made here too.
        EXPECT_EQ(result.error, c.error) << c.what;
    }
}

TEST(Checkpoint, ReportsProgressAndStopsWhenCancelled) {
    const auto c = make_checkpoint();
    std::vector<double> seen;
    BytesWriter out;
    const auto done = convert_checkpoint(opener(c.files), out, [&](double f) { seen.push_back(f); });
    ASSERT_TRUE(done.ok);
    ASSERT_FALSE(seen.empty());
    // Equal neighbours pass: progress may repeat a value but must not fall.
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_DOUBLE_EQ(seen.back(), 1.0);

    int asked = 0;
    BytesWriter cut;
    // Answers no three times and yes from the fourth call on, so the conversion must ask at least
    // four times and stop with part of the file written. cancelled tells this apart from an error.
    const auto stopped = convert_checkpoint(opener(c.files), cut, {}, [&] { return ++asked > 3; });
    EXPECT_FALSE(stopped.ok);
    EXPECT_TRUE(stopped.cancelled);
    EXPECT_LT(cut.bytes.size(), out.bytes.size());
}

// A writer that fails as a full disk does.
class FullDisk final : public Writer {
public:
    // Once below zero the balance stays there, so every later write fails too. With 100000 left, a
    // write of 60000 succeeds and leaves 40000; another of 50000 fails.
    bool write(const void*, std::size_t n) override { return (left_ -= std::int64_t(n)) >= 0; }
    std::string failure() const override { return "voll"; }

private:
    // Less than what precedes the tensors: the filters take 80 × 201 × 4 = 64320 bytes and the
    // lengths of the 50258 tokens another 201032.
    std::int64_t left_ = 100000;
};

TEST(Checkpoint, SaysWhyTheModelCouldNotBeWritten) {
    const auto c = make_checkpoint();
    FullDisk disk;
    const auto result = convert_checkpoint(opener(c.files), disk);
    EXPECT_FALSE(result.ok);
    // The writer's own reason arrives unchanged, without a prefix.
    EXPECT_EQ(result.error, "voll");
}

TEST(MelFilters, MatchLibrosasSlaneyFilterbank) {
    // Weights of openai/whisper-tiny's preprocessor_config.json (librosa's filters).
    static const struct {
        int mel, bin;
        float weight;
    } cases[] = {
        {0, 1, 0.02486259490251541f},   {1, 1, 0.001990821911022067f},  {1, 2, 0.022871771827340126f},
        {10, 10, 0.01990821771323681f}, {10, 11, 0.004954374860972166f}, {40, 42, 0.005411104764789343f},
        {40, 43, 0.014735566452145576f}, {40, 44, 0.006518189795315266f}, {79, 186, 0.000366741674952209f},
        {79, 188, 0.0012993983691558242f}, {0, 0, 0.0f}, {0, 2, 0.0f}, {79, 200, 0.0f},
    };
    const auto w = slaney_mel_filters(80);
    // Guards the indexing below: mel 79, bin 200 is 79 × 201 + 200 = 16079, the last element. The
    // zero cases pin the edges of the triangles: filter 0 has weight at bin 1 but none at bins 0
    // and 2.
    ASSERT_EQ(w.size(), 80u * 201u);
    for (const auto& c : cases) EXPECT_NEAR(w[size_t(c.mel) * 201 + size_t(c.bin)], c.weight, 1e-7) << c.mel << "/" << c.bin;
}

}  // namespace
