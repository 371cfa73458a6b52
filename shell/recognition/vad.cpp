#include "vad.hpp"

#include "loader.hpp"

#include <whisper.h>

#include <cmath>
#include <memory>

// The converted model, linked in by vad_model.S (see CMakeLists.txt).
extern "C" const std::uint8_t vexlo_vad_model_begin[];
extern "C" const std::uint8_t vexlo_vad_model_end[];

namespace vexlo::recognition {

std::span<const std::uint8_t> builtin_vad_model() {
    return {vexlo_vad_model_begin, static_cast<size_t>(vexlo_vad_model_end - vexlo_vad_model_begin)};
}

namespace {

// Whisper's own VAD settings cut a talk into many short pieces and lose the
// quiet ends of words at each cut (on the benchmark's talk the small model's
// word error rate rises from 4 % to 39 %). Stretches of speech end only after
// two seconds of silence and keep 0.4 s of sound on either side, as
// faster-whisper cuts them; silence, music and tones still give no speech.
whisper_vad_params vad_params() {
    auto p = whisper_vad_default_params();
    p.min_silence_duration_ms = 2000;
    p.speech_pad_ms = 400;
    return p;
}

}  // namespace

Speech detect_speech(std::span<const float> samples) {
    Speech out;
    if (samples.empty()) {
        out.ok = true;
        return out;
    }
    quiet_whisper_log();
    BytesReader bytes(builtin_vad_model());
    ModelLoader loader(bytes);
    auto params = whisper_vad_default_context_params();
    params.n_threads = 1;
    params.use_gpu = false;
    std::unique_ptr<whisper_vad_context, decltype(&whisper_vad_free)> vad(
        whisper_vad_init_with_params(loader.get(), params), &whisper_vad_free);
    if (!vad) {
        out.error = "Die Spracherkennung (VAD) konnte nicht starten.";
        return out;
    }
    std::unique_ptr<whisper_vad_segments, decltype(&whisper_vad_free_segments)> segments(
        whisper_vad_segments_from_samples(vad.get(), vad_params(), samples.data(),
                                          static_cast<int>(samples.size())),
        &whisper_vad_free_segments);
    if (!segments) {
        out.error = "Die Spracherkennung (VAD) ist fehlgeschlagen.";
        return out;
    }
    // Segment times come in centiseconds.
    const auto to_sample = [](float cs) { return static_cast<std::int64_t>(std::llround(cs / 100.0 * kSampleRate)); };
    for (int i = 0; i < whisper_vad_segments_n_segments(segments.get()); ++i)
        out.spans.push_back({to_sample(whisper_vad_segments_get_segment_t0(segments.get(), i)),
                             to_sample(whisper_vad_segments_get_segment_t1(segments.get(), i))});
    out.ok = true;
    return out;
}

}  // namespace vexlo::recognition
