#include "recognise.hpp"

#include "loader.hpp"
#include "model_check.hpp"
#include "pauses.hpp"
#include "speech.hpp"
#include "vad.hpp"

#include <whisper.h>

#include <sched.h>

#include <algorithm>
#include <memory>

namespace vexlo::recognition {
namespace {

// Whisper hears 0.1 s of silence between two stretches of speech, and each
// stretch runs on 0.1 s past where the detector ended it, as whisper.cpp's
// own VAD decoding does.
constexpr std::int64_t kGap = kSampleRate / 10;
constexpr std::int64_t kOverlap = kSampleRate / 10;

// The alignment heads of the original model of the same size: fine-tuned
// models keep their architecture, and a preset never names a head the model
// lacks. Other sizes use every head of the upper text layers.
whisper_alignment_heads_preset alignment_heads(const ModelFacts& f) {
    const bool multi = f.multilingual();
    switch (f.n_text_state * 100 + f.n_text_layer) {
        case 384 * 100 + 4: return multi ? WHISPER_AHEADS_TINY : WHISPER_AHEADS_TINY_EN;
        case 512 * 100 + 6: return multi ? WHISPER_AHEADS_BASE : WHISPER_AHEADS_BASE_EN;
        case 768 * 100 + 12: return multi ? WHISPER_AHEADS_SMALL : WHISPER_AHEADS_SMALL_EN;
        case 1024 * 100 + 24: return multi ? WHISPER_AHEADS_MEDIUM : WHISPER_AHEADS_MEDIUM_EN;
        case 1280 * 100 + 32: return f.n_mels == 128 ? WHISPER_AHEADS_LARGE_V3 : WHISPER_AHEADS_LARGE_V2;
        case 1280 * 100 + 4: return WHISPER_AHEADS_LARGE_V3_TURBO;
        default: return WHISPER_AHEADS_N_TOP_MOST;
    }
}

std::string joined(const std::vector<std::string>& terms) {
    std::string s;
    for (const auto& t : terms) {
        if (t.empty()) continue;
        if (!s.empty()) s += ", ";
        s += t;
    }
    return s;
}

struct Callbacks {
    const Progress& progress;
    const CancelCheck& cancel;
    double from, span;  // the share of the whole job whisper_full covers
    bool stopped = false;

    bool stop() {
        if (!stopped && cancel && cancel()) stopped = true;
        return stopped;
    }
};

// The tokens of every segment with their times in the packed sound. DTW marks
// the moment each text token ends (whisper.cpp records where the alignment
// path moves on to the next token), so a token starts where the one before it
// ended; the first token of a window, which has none before it in that
// window's alignment, starts at its segment's start.
std::vector<Token> tokens_of(whisper_context* ctx, WordTimes times) {
    std::vector<Token> tokens;
    const whisper_token eot = whisper_token_eot(ctx);
    double last_end = -1;  // the end of the text token before, by DTW
    for (int s = 0; s < whisper_full_n_segments(ctx); ++s) {
        const double segment_start = whisper_full_get_segment_t0(ctx, s) / 100.0;
        for (int i = 0; i < whisper_full_n_tokens(ctx, s); ++i) {
            const auto data = whisper_full_get_token_data(ctx, s, i);
            Token t;
            t.text = whisper_full_get_token_text(ctx, s, i);
            t.special = data.id >= eot;
            if (times == WordTimes::tokens) {
                t.start = data.t0 / 100.0;
                t.end = data.t1 / 100.0;
            } else if (!t.special) {
                const double end = data.t_dtw / 100.0;
                t.start = last_end >= 0 && last_end <= end ? last_end : std::min(segment_start, end);
                t.end = end;
                last_end = end;
            }
            tokens.push_back(std::move(t));
        }
        tokens.push_back({"", 0, 0, true});  // a segment's end ends its last word
    }
    return tokens;
}

}  // namespace

int default_threads() {
    cpu_set_t set;
    CPU_ZERO(&set);
    const int cores = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    return std::max(1, cores);
}

std::string check_model(Reader& model) {
    std::uint8_t head[kModelHeadBytes];
    if (!model.read_at(0, head, sizeof head) || !model_facts(head)) return kNotAWhisperModel;
    quiet_whisper_log();
    auto cparams = whisper_context_default_params();
    cparams.use_gpu = false;
    ModelLoader loader(model);
    std::unique_ptr<whisper_context, decltype(&whisper_free)> ctx(
        whisper_init_with_params_no_state(loader.get(), cparams), &whisper_free);
    return ctx && !loader.cut_short() ? std::string() : kDamagedModel;
}

Recognition recognise(Reader& model, std::span<const float> samples, const Options& options, const Progress& progress,
                      const CancelCheck& cancel) {
    Recognition out;
    out.language = options.language;
    std::uint8_t head[kModelHeadBytes];
    const auto facts = model.read_at(0, head, sizeof head) ? model_facts(head) : std::nullopt;
    if (!facts) {
        out.error = kNotAWhisperModel;
        out.broken_model = true;
        return out;
    }
    quiet_whisper_log();
    const int threads = options.threads > 0 ? options.threads : default_threads();
    Callbacks calls{progress, cancel, 0.05, 0.95};
    const auto report = [&](double f) {
        if (progress) progress(std::clamp(f, 0.0, 1.0));
    };

    const Speech speech = detect_speech(samples);
    if (!speech.ok) {
        out.error = speech.error;
        return out;
    }
    std::vector<SampleSpan> spans = speech.spans;
    for (auto& s : spans) s.end += kOverlap;
    const SpeechPlan plan(samples, spans, kGap);
    report(calls.from);
    if (calls.stop()) {
        out.cancelled = true;
        out.error = "Abgebrochen.";
        return out;
    }
    if (plan.empty()) {
        out.ok = true;
        report(1);
        return out;
    }

    auto cparams = whisper_context_default_params();
    cparams.use_gpu = false;
    cparams.flash_attn = options.times == WordTimes::tokens;  // DTW reads the attention weights, which flash attention never forms
    cparams.dtw_token_timestamps = options.times == WordTimes::dtw;
    cparams.dtw_aheads_preset = alignment_heads(*facts);
    ModelLoader loader(model);
    std::unique_ptr<whisper_context, decltype(&whisper_free)> ctx(whisper_init_with_params(loader.get(), cparams),
                                                                    &whisper_free);
    if (!ctx || loader.cut_short()) {
        out.error = kDamagedModel;
        out.broken_model = true;
        return out;
    }

    auto wparams = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
    wparams.n_threads = threads;
    wparams.print_progress = wparams.print_realtime = wparams.print_timestamps = wparams.print_special = false;
    const std::string language = options.language.empty() ? "auto" : options.language;
    wparams.language = language.c_str();
    wparams.detect_language = false;
    wparams.token_timestamps = options.times == WordTimes::tokens;
    const std::string prompt = joined(options.terms);
    wparams.initial_prompt = prompt.empty() ? nullptr : prompt.c_str();
    wparams.carry_initial_prompt = !prompt.empty();
    wparams.progress_callback = [](whisper_context*, whisper_state*, int percent, void* user) {
        auto& c = *static_cast<Callbacks*>(user);
        if (c.progress) c.progress(std::clamp(c.from + c.span * percent / 100.0, 0.0, 1.0));
    };
    wparams.progress_callback_user_data = &calls;
    wparams.encoder_begin_callback = [](whisper_context*, whisper_state*, void* user) {
        return !static_cast<Callbacks*>(user)->stop();
    };
    wparams.encoder_begin_callback_user_data = &calls;
    wparams.abort_callback = [](void* user) { return static_cast<Callbacks*>(user)->stop(); };
    wparams.abort_callback_user_data = &calls;

    const auto& packed = plan.samples();
    const int failed = whisper_full(ctx.get(), wparams, packed.data(), static_cast<int>(packed.size()));
    if (calls.stopped) {
        out.cancelled = true;
        out.error = "Abgebrochen.";
        return out;
    }
    if (failed) {
        out.error = "Die Erkennung auf diesem Rechner ist fehlgeschlagen (whisper.cpp meldet " + std::to_string(failed) +
                    ").";
        return out;
    }
    const int lang = whisper_full_lang_id(ctx.get());
    if (lang >= 0) out.language = whisper_lang_str(lang);
    const auto tokens = tokens_of(ctx.get(), options.times);
    out.words = group_words(tokens);
    for (auto& w : out.words) {
        w.start = plan.original_seconds(w.start);
        w.end = std::max(w.start, plan.original_seconds(w.end));
    }
    if (options.snap) snap_to_pauses(out.words, find_pauses(samples, kSampleRate));
    out.ok = true;
    report(1);
    return out;
}

}  // namespace vexlo::recognition
