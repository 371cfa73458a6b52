// Is this a whisper.cpp model? Told from the first bytes of a file the user
// picks, before anything is loaded: the ggml magic and hyperparameters in the
// ranges real Whisper models have (a VAD model, a checkpoint's safetensors or
// any other file fails).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace vexlo::recognition {

inline constexpr const char* kNotAWhisperModel =
    "Diese Datei ist kein Whisper-Modell. Bitte eine whisper.cpp-Modelldatei (.bin) oder den Ordner eines "
    "Hugging-Face-Whisper-Modells wählen.";

// The hyperparameters in a whisper.cpp model's header, in file order.
struct ModelFacts {
    std::int32_t n_vocab, n_audio_ctx, n_audio_state, n_audio_head, n_audio_layer;
    std::int32_t n_text_ctx, n_text_state, n_text_head, n_text_layer, n_mels, ftype;
    bool multilingual() const { return n_vocab >= 51865; }
};

// How many leading bytes model_facts needs.
inline constexpr std::size_t kModelHeadBytes = 4 * 14;

// The facts of a whisper.cpp model from its first kModelHeadBytes bytes, or
// nothing when they are not a Whisper model's.
std::optional<ModelFacts> model_facts(std::span<const std::uint8_t> head);

inline bool is_whisper_model(std::span<const std::uint8_t> head) { return model_facts(head).has_value(); }

}  // namespace vexlo::recognition
