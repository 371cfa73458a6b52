/*
 * Runs speech detection and the whole recognition on sounds made here: silence, tones and chords,
 * which must give no speech, and a sentence spoken by espeak-ng, which must. joined puts silence
 * around the sentence so that its place is known. The recognition tests use the fixture's
 * converted checkpoint with random weights, so they check results, errors, progress and
 * cancelling, not recognised text. speech returns an empty vector on failure.
 */
#include "checkpoint_fixture.hpp"
#include "recognise.hpp"
#include "vad.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <random>
#include <thread>

// POSIX leaves this declaration to the program; it passes the test's own environment on to the
// child.
extern char** environ;

namespace {

using namespace vexlo::recognition;

constexpr double kPi = 3.14159265358979323846;

std::vector<float> silence(double seconds) { return std::vector<float>(size_t(seconds * kSampleRate), 0.0f); }

std::vector<float> tone(double seconds, double hz, float level) {
    std::vector<float> s(size_t(seconds * kSampleRate));
    for (size_t i = 0; i < s.size(); ++i) s[i] = level * float(std::sin(2 * kPi * hz * double(i) / kSampleRate));
    return s;
}

// Music-like noise: a few chords of decaying plucked notes over soft noise.
std::vector<float> chords(double seconds) {
    std::vector<float> s(size_t(seconds * kSampleRate));
    // A fixed seed gives the same noise on each run.
    std::mt19937 random(3);
    std::normal_distribution<float> noise(0, 0.01f);
    const double notes[][3] = {{220, 277.2, 329.6}, {196, 246.9, 293.7}, {174.6, 220, 261.6}};
    for (size_t i = 0; i < s.size(); ++i) {
        // beat restarts every half second, and with it the decay: a note falls to exp(−2), about
        // 0.14 of its strength, before the next is struck.
        const double t = double(i) / kSampleRate, beat = std::fmod(t, 0.5);
        // A chord lasts two seconds and the three take turns: at t = 7, 7 / 2 truncates to 3, and
        // 3 % 3 is the first again.
        const auto& chord = notes[size_t(t / 2) % 3];
        double v = 0;
        for (double hz : chord) v += std::sin(2 * kPi * hz * t) + 0.3 * std::sin(4 * kPi * hz * t);
        s[i] = float(0.12 * v * std::exp(-4 * beat)) + noise(random);
    }
    return s;
}

// German speech from espeak-ng (a test package), 22050 Hz read from its
// standard output and taken to 16 kHz by linear interpolation. The process is
// waited for at most 30 s and ended by its id.
std::vector<float> speech(const char* text) {
    int out[2];
    if (pipe(out) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, standard output becomes the pipe's writing end; the reading end is of no use
    // there and is closed.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const char* argv[] = {"espeak-ng", "-v", "de", "--stdout", text, nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "espeak-ng", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its own writing end before reading. While any copy is open, read
    // never reports the end of the data and would wait on after the child is done.
    close(out[1]);
    std::string wav;
    if (spawned == 0) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        char buf[65536];
        for (ssize_t n; std::chrono::steady_clock::now() < limit && (n = read(out[0], buf, sizeof buf)) > 0;)
            wav.append(buf, size_t(n));
        // Has no effect on a child that has already exited. Its id cannot have passed to another
        // process, because it is not released until waitpid collects it in the next line.
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    close(out[0]);
    // 44 bytes are the WAV header; without samples behind it there is nothing to convert. This
    // also covers a failed start, which leaves wav empty.
    if (wav.size() <= 44) return {};
    const size_t n22 = (wav.size() - 44) / 2;
    std::vector<float> s(size_t(double(n22) * kSampleRate / 22050));
    // Clamped to the last sample, since interpolation asks for k + 1 and would otherwise read past
    // the end.
    const auto at = [&](size_t i) {
        std::int16_t v;
        std::memcpy(&v, wav.data() + 44 + 2 * std::min(i, n22 - 1), 2);
        return v / 32768.0f;
    };
    for (size_t i = 0; i < s.size(); ++i) {
        // Position in the 22050 Hz sound: output sample 16 lies at 22.05, so it is sample 22 plus
        // 0.05 of the step to sample 23.
        const double x = double(i) * 22050 / kSampleRate;
        const auto k = size_t(x);
        s[i] = float(at(k) + (x - double(k)) * (at(k + 1) - at(k)));
    }
    return s;
}

std::vector<float> joined(std::initializer_list<std::vector<float>> parts) {
    std::vector<float> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

TEST(Vad, TheBuiltInModelIsWhisperCppsSileroLayout) {
    const auto model = builtin_vad_model();
    ASSERT_GT(model.size(), 800000u);
    std::int32_t head[2];
    std::memcpy(head, model.data(), sizeof head);
    // The same magic number as in a Whisper model file; only what follows, a length and the name,
    // tells the two apart.
    EXPECT_EQ(head[0], 0x67676d6c);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(model.data()) + 8, size_t(head[1])), "silero-16k");
}

TEST(Vad, FindsNoSpeechInSilenceToneOrMusic) {
    const struct {
        const char* what;
        std::vector<float> samples;
    } cases[] = {
        {"ten seconds of silence", silence(10)},
        {"a steady 440 Hz tone", tone(10, 440, 0.5f)},
        {"a loud 1 kHz tone", tone(5, 1000, 0.9f)},
        {"music-like chords", chords(12)},
        {"nothing at all", {}},
    };
    for (const auto& c : cases) {
        // Empty input is no error: ok stays true and the spans are empty.
        const auto found = detect_speech(c.samples);
        EXPECT_TRUE(found.ok) << c.what << ": " << found.error;
        EXPECT_TRUE(found.spans.empty()) << c.what << ": " << found.spans.size() << " spans";
    }
}

TEST(Vad, FindsTheSpeechBetweenSilences) {
    const auto words = speech("Guten Tag, heute sprechen wir über das Wetter.");
    ASSERT_GT(words.size(), size_t(kSampleRate)) << "espeak-ng made no speech";
    const auto samples = joined({silence(3), words, silence(3)});
    const auto found = detect_speech(samples);
    ASSERT_TRUE(found.ok) << found.error;
    ASSERT_FALSE(found.spans.empty());
    const double begin = double(found.spans.front().begin) / kSampleRate;
    const double end = double(found.spans.back().end) / kSampleRate;
    const double words_end = 3 + double(words.size()) / kSampleRate;
    // One stretch, padded by 0.4 s on either side.
    EXPECT_EQ(found.spans.size(), 1u);
    // Speech starts after 3 s of silence, so with the padding the span begins near 2.6 s. The end
    // gets a wider range, from 0.5 s before the end of the spoken samples to 0.6 s after it.
    EXPECT_NEAR(begin, 3.0 - 0.4, 0.15);
    EXPECT_LT(end, words_end + 0.6);
    EXPECT_GT(end, words_end - 0.5);
}

TEST(Recognise, SilenceAndTonesGiveNoWordsWithoutDecodingAnything) {
    const auto bytes = fixture::converted(fixture::make_checkpoint());
    const struct {
        const char* what;
        std::vector<float> samples;
    } cases[] = {
        {"silence", silence(10)},
        {"a tone", tone(10, 440, 0.5f)},
        {"chords", chords(8)},
    };
    for (const auto& c : cases) {
        BytesReader model(bytes);
        std::vector<double> progress;
        Options o;
        o.threads = 2;
        const auto r = recognise(model, c.samples, o, [&](double f) { progress.push_back(f); });
        EXPECT_TRUE(r.ok) << c.what << ": " << r.error;
        EXPECT_TRUE(r.words.empty()) << c.what;
        ASSERT_FALSE(progress.empty()) << c.what;
        // Progress must reach 1 even when there was nothing to decode, or a caller's display would
        // stay unfinished.
        EXPECT_DOUBLE_EQ(progress.back(), 1.0) << c.what;
    }
}

TEST(Recognise, RefusesWhatIsNotAWhisperModel) {
    const auto vad = builtin_vad_model();
    const std::string text = "Dies ist eine Textdatei und kein Modell.";
    const auto checkpoint = fixture::make_checkpoint();
    const auto& weights = checkpoint.files.at("model.safetensors");
    const struct {
        const char* what;
        // The spans own nothing; vad, text and checkpoint are declared first so that they outlive
        // the table.
        std::span<const std::uint8_t> bytes;
    } cases[] = {
        {"the VAD model", vad},
        {"a text file", {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}},
        {"a checkpoint's safetensors", {reinterpret_cast<const std::uint8_t*>(weights.data()), weights.size()}},
        {"an empty file", {}},
    };
    // A tone holds no speech, so the refusal cannot depend on any being found.
    const auto samples = tone(1, 440, 0.5f);
    for (const auto& c : cases) {
        BytesReader model(c.bytes);
        const auto r = recognise(model, samples, {});
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_EQ(r.error, kNotAWhisperModel) << c.what;
        EXPECT_FALSE(is_whisper_model(c.bytes)) << c.what;
    }
}

TEST(Recognise, ABrokenModelFileSaysSoOnceThereIsSpeech) {
    auto bytes = fixture::converted(fixture::make_checkpoint());
    // Half the file keeps the header, which is all is_whisper_model needs here; the missing
    // weights are noticed only when speech makes the model necessary.
    bytes.resize(bytes.size() / 2);  // a download cut off half-way
    EXPECT_TRUE(is_whisper_model(bytes));  // its head is still a model's
    const auto samples = joined({silence(1), speech("Guten Tag, heute sprechen wir über das Wetter."), silence(1)});
    BytesReader model(bytes);
    const auto r = recognise(model, samples, {});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "Das Whisper-Modell ist beschädigt oder unvollständig. Bitte das Modell neu laden.");
}

TEST(Recognise, StopsWhenCancelled) {
    const auto bytes = fixture::converted(fixture::make_checkpoint());
    const auto samples = joined({silence(1), speech("Guten Tag, heute sprechen wir über das Wetter."), silence(1)});
    BytesReader model(bytes);
    // Says yes from the first call. cancelled must be set besides ok being false, so that a caller
    // can tell a stop from a failure.
    const auto r = recognise(model, samples, {}, {}, [] { return true; });
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.cancelled);
    EXPECT_TRUE(r.words.empty());
}

TEST(Recognise, UsesEveryProcessorItMayRunOn) {
    cpu_set_t set;
    CPU_ZERO(&set);
    // Counts the processors this thread is allowed to use, not those installed: limited to 2 of 8,
    // the default must be 2.
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    EXPECT_EQ(default_threads(), std::max(1, CPU_COUNT(&set)));
}

}  // namespace
