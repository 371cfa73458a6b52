/*
 * Decides from 14 leading 32-bit integers whether a file is a Whisper model: the magic, eleven
 * hyperparameters, then the two dimensions of the mel filter table.
 */
#include "model_check.hpp"

#include "ggml_out.hpp"

#include <cstring>

namespace vexlo::recognition {

std::optional<ModelFacts> model_facts(std::span<const std::uint8_t> head) {
    if (head.size() < kModelHeadBytes) return std::nullopt;
    std::int32_t v[14];
    // Copied rather than cast, because the span's bytes need not be aligned for int32.
    std::memcpy(v, head.data(), sizeof v);
    if (v[0] != kGgmlMagic) return std::nullopt;
    const ModelFacts f{v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11]};
    const std::int32_t filter_mels = v[12], filter_bins = v[13];
    const auto in = [](std::int32_t x, std::int32_t lo, std::int32_t hi) { return x >= lo && x <= hi; };
    const bool sizes = in(f.n_vocab, 50000, 60000) && in(f.n_audio_ctx, 1, 1 << 16) && in(f.n_audio_state, 1, 1 << 14) &&
                       in(f.n_audio_head, 1, 256) && in(f.n_audio_layer, 1, 256) && in(f.n_text_ctx, 1, 1 << 16) &&
                       in(f.n_text_state, 1, 1 << 14) && in(f.n_text_head, 1, 256) && in(f.n_text_layer, 1, 256) &&
                       in(f.n_mels, 1, 512);
    // ftype: the weight type, plus 1000 × the quantisation format's version.
    const bool weights = in(f.ftype % 1000, 0, 63) && in(f.ftype / 1000, 0, 9);
    // sizes is tested first, so both head counts are at least 1 before they divide.
    if (!sizes || !weights || f.n_audio_state % f.n_audio_head || f.n_text_state % f.n_text_head) return std::nullopt;
    if (filter_mels != f.n_mels || filter_bins != 201) return std::nullopt;
    return f;
}

}  // namespace vexlo::recognition
