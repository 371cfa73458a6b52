// Speech → timed words with whisper.cpp, on this computer. The model comes as
// bytes or a descriptor (never a path), the sound as 16 kHz mono samples.
// Silero VAD (built in) picks the speech first; only that reaches Whisper,
// and its word times are mapped back onto the whole sound. Word times come
// from DTW over the model's alignment heads and are moved onto the sound's
// pauses (on the benchmark's word fixture, small: median start error 4 ms,
// 95th percentile 8 ms; token times were further off). Runs on the calling
// thread; progress and cancel are polled while it works, and a cancel stops
// it within one graph computation.
#pragma once

#include "checkpoint.hpp"
#include "io.hpp"
#include "words.hpp"

#include <span>
#include <string>
#include <vector>

namespace vexlo::recognition {

// How word times are taken: from DTW over the model's alignment heads (flash
// attention off, as DTW reads the attention weights), or from Whisper's
// token timestamps.
enum class WordTimes { dtw, tokens };

struct Options {
    std::string language;            // "de", "en", …; empty: detect it
    std::vector<std::string> terms;  // names and terms, spelt as they should come out
    int threads = 0;                 // 0: the processors this process may use
    WordTimes times = WordTimes::dtw;
    bool snap = true;                // word times moved onto the sound's pauses
};

// Said of a model file with a Whisper header that whisper.cpp cannot load.
inline constexpr const char* kDamagedModel =
    "Das Whisper-Modell ist beschädigt oder unvollständig. Bitte das Modell neu laden.";

struct Recognition {
    bool ok = false;
    bool cancelled = false;
    bool broken_model = false;   // the model did not load (kNotAWhisperModel or kDamagedModel)
    std::string error;           // German, for the user
    std::vector<Word> words;     // in spoken order, times in seconds of the whole sound
    std::string language;        // the language spoken (detected or as asked)
};

Recognition recognise(Reader& model, std::span<const float> samples, const Options& options,
                      const Progress& progress = {}, const CancelCheck& cancel = {});

// The processors this process may run on (its affinity, so `taskset` and
// container limits count); at least 1.
int default_threads();

// Why whisper.cpp cannot use this model file: empty when it loads (its weights
// read and checked tensor by tensor, without the buffers a recognition needs),
// else kNotAWhisperModel or kDamagedModel.
std::string check_model(Reader& model);

}  // namespace vexlo::recognition
