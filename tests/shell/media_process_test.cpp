// The real media process (build/vexlo-media, beside the tests): its jobs, its sandbox
// as it reports it, the native sound decoding with the page's down-mix, and how the
// window's side tells a crash from a hang; the sound commands and their samples.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "chosen_files.hpp"
#include "export_run.hpp"
#include "media_process.hpp"
#include "sound_commands.hpp"
#include "sound_decode.hpp"

namespace vexlo::media {
namespace {

namespace fs = std::filesystem;

// A PCM WAV whose channel c holds the constant level levels[c] for `seconds`.
std::string dc_wav(const std::string& name, const std::vector<double>& levels, int rate, double seconds) {
    // The process id keeps test programs running side by side apart. Within one process, the same
    // name overwrites the earlier file.
    const fs::path path = fs::temp_directory_path() / (std::to_string(::getpid()) + "-" + name);
    const int channels = static_cast<int>(levels.size());
    const std::uint32_t frames = static_cast<std::uint32_t>(std::lround(seconds * rate));
    // Two bytes for each sample: 2.5 s of stereo at 48000 Hz are 120000 frames and 480000 bytes.
    const std::uint32_t data = frames * channels * 2;
    std::ofstream out(path, std::ios::binary);
    // The bytes go out as they lie in memory, which matches WAV's little-endian fields only on a
    // little-endian machine.
    const auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    // The order of these writes is the file's layout. The 36 counts what stands between the RIFF
    // size field and the samples: 4 for `WAVE`, 24 for the format chunk and 8 for the data chunk's
    // head.
    out.write("RIFF", 4), u32(36 + data), out.write("WAVEfmt ", 8), u32(16), u16(1), u16(static_cast<std::uint16_t>(channels));
    u32(static_cast<std::uint32_t>(rate)), u32(static_cast<std::uint32_t>(rate * channels * 2));
    u16(static_cast<std::uint16_t>(channels * 2)), u16(16), out.write("data", 4), u32(data);
    // Samples are interleaved, one of each channel per frame. A level of 0.25 becomes 8192, and a
    // negative one passes through the signed type first to keep its bit pattern.
    for (std::uint32_t i = 0; i < frames; ++i)
        for (const double level : levels) u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(level * 32767))));
    // The stream is closed as the function returns, so the caller opens a complete file.
    return path.string();
}

// Gathers what a process's callbacks report. The mutex lets them run on another thread than the
// test that waits.
struct Watched {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Json> frames;
    // `ending` and `detail` mean something only once this is true; all three are set under one
    // lock.
    bool ended = false;
    Ending ending = Ending::exited;
    std::string detail;

    // The callbacks hold a pointer to this object, so it must outlive the process. The tests
    // declare it before the process, which destroys it afterwards.
    Events events() {
        return {[this](Frame& f) {
                    std::lock_guard lock(mutex);
                    // Only the header is kept; a frame's payload is dropped.
                    frames.push_back(f.header);
                    changed.notify_all();
                },
                [this](Ending e, const std::string& d) {
                    std::lock_guard lock(mutex);
                    ended = true, ending = e, detail = d;
                    changed.notify_all();
                }};
    }
    bool wait_end(std::chrono::seconds limit = std::chrono::seconds(30)) {
        std::unique_lock lock(mutex);
        // Because the condition is checked before waiting, an end that came before this call is
        // not missed. False means that the limit ran out.
        return changed.wait_for(lock, limit, [this] { return ended; });
    }
    // Gives the first result frame, or a null value when none has arrived.
    Json result() {
        std::lock_guard lock(mutex);
        for (const Json& f : frames)
            if (f.value("type", "") == "result") return f;
        return nullptr;
    }
};

std::vector<float> read_floats(int fd) {
    struct stat info {};
    ::fstat(fd, &info);
    // The size comes from the file itself, and a rest smaller than one float is left out. The read
    // that follows starts at offset 0 whatever the file position is, since a writer sharing the
    // descriptor may have left it at the end.
    std::vector<float> out(static_cast<std::size_t>(info.st_size) / sizeof(float));
    ::pread(fd, out.data(), out.size() * sizeof(float), 0);
    return out;
}

TEST(MediaProcess, TheProbeRunsSandboxedAndFindsAnH264Encoder) {
    ASSERT_FALSE(program_path().empty()) << "vexlo-media beside the tests";
    std::string error;
    const auto result = run_to_result(Json{{"type", "job"}, {"kind", "probe"}}, {}, error);
    ASSERT_TRUE(result) << error;
    EXPECT_TRUE(result->value("ok", false));
    EXPECT_TRUE(result->value("h264", false));
    const Json& sandbox = (*result)["sandbox"];
    EXPECT_TRUE(sandbox.value("seccomp", false));
    // Landlock grew by version: file rules came with 1, TCP rules with 4 and scoping with 6. Each
    // is demanded only where the kernel offers it, while seccomp is demanded everywhere.
    if (sandbox.value("landlock", 0) >= 1) EXPECT_TRUE(sandbox.value("files", false));
    if (sandbox.value("landlock", 0) >= 4) EXPECT_TRUE(sandbox.value("tcp", false));
    if (sandbox.value("landlock", 0) >= 6) EXPECT_TRUE(sandbox.value("scoped", false));
}

TEST(MediaProcess, AnUnknownKindIsAResultNotACrash) {
    std::string error;
    const auto result = run_to_result(Json{{"type", "job"}, {"kind", "no-such-kind"}}, {}, error);
    ASSERT_TRUE(result) << error;
    // The default is the opposite of what is expected, so an answer without `ok` fails the test
    // too.
    EXPECT_FALSE(result->value("ok", true));
    EXPECT_NE(result->value("error", "").find("no-such-kind"), std::string::npos);
}

TEST(MediaProcess, SoundIsMixedWithThePageWeightsAndHasTheTrackLengthAt16kHz) {
    // Constant levels stay constant through resampling, so the down-mix can be read off single
    // samples. The 5.1 case should give about 0.612. In the eight-channel case the loud 0.9 sits
    // in the LFE channel and must leave no trace in the result of about 0.541.
    static const struct {
        std::vector<double> levels;
        double mono;  // what the page's weights make of them
        int rate;
    } cases[] = {
        {{0.25}, 0.25, 44100},
        {{0.2, 0.4}, 0.3, 48000},
        // 5.1: FL FR at √½, the centre at full level, no LFE, the surrounds at ½
        {{0.1, 0.2, 0.3, 0.4, 0.05, 0.15}, 0.1 * M_SQRT1_2 + 0.2 * M_SQRT1_2 + 0.3 + 0.5 * 0.05 + 0.5 * 0.15, 48000},
        {{0.1, 0.1, 0.2, 0.9, 0.1, 0.1, 0.1, 0.1}, 0.2 * M_SQRT1_2 + 0.2 + 0.2, 48000},
        {{0.3, 0.3, 0.3}, 0.3, 32000},
    };
    for (const auto& c : cases) {
        const std::string wav = dc_wav("mix.wav", c.levels, c.rate, 2.5);
        const int input = ::open(wav.c_str(), O_RDONLY | O_CLOEXEC);
        const int samples = ::memfd_create("test-sound", MFD_CLOEXEC);
        std::string error;
        // 4 and 5 are the descriptors as the job sees them, in the order of the list passed along;
        // the numbers that `open` and `memfd_create` returned here may differ.
        const auto result = run_to_result(Json{{"type", "job"}, {"kind", "sound"}, {"input", 4}, {"output", 5}}, {input, samples}, error);
        ASSERT_TRUE(result) << error;
        ASSERT_TRUE(result->value("ok", false)) << result->dump();
        // 2.5 s at 16000 Hz are 40000 samples, whatever rate the input had.
        EXPECT_EQ(result->value("samples", 0), 40000) << c.levels.size() << " channels";
        const std::vector<float> got = read_floats(samples);
        ASSERT_EQ(got.size(), 40000u);
        // These lie at 0.25, 1.25 and 2.25 s, away from both ends, where a resampling filter can
        // bend a constant level.
        for (const std::size_t at : {std::size_t{4000}, std::size_t{20000}, std::size_t{36000}})
            EXPECT_NEAR(got[at], c.mono, 2e-3) << c.levels.size() << " channels at " << at;
        ::close(input);
        ::close(samples);
        fs::remove(wav);
    }
    EXPECT_EQ(sound_decode::mono_weights(6), (std::vector<double>{M_SQRT1_2, M_SQRT1_2, 1, 0, 0.5, 0.5}));
    // Four channels have no special weights: each counts a quarter, like the plain average
    // expected for three channels above.
    EXPECT_EQ(sound_decode::mono_weights(4), (std::vector<double>{0.25, 0.25, 0.25, 0.25}));
}

TEST(MediaProcess, AFileWithoutSoundOrNoMediaAtAllIsAMessage) {
    // The name promises a video and the content is plain text, so the refusal has to come from
    // reading it.
    const fs::path text = fs::temp_directory_path() / (std::to_string(::getpid()) + "-not-a-video.mp4");
    std::ofstream(text) << "Dies ist kein Video.\n";
    const int input = ::open(text.c_str(), O_RDONLY | O_CLOEXEC);
    const int samples = ::memfd_create("test-sound", MFD_CLOEXEC);
    std::string error;
    const auto result = run_to_result(Json{{"type", "job"}, {"kind", "sound"}, {"input", 4}, {"output", 5}}, {input, samples}, error);
    // The run itself succeeds and carries a result; the failure is inside that result, as a
    // message for the user.
    ASSERT_TRUE(result) << error;
    EXPECT_FALSE(result->value("ok", true));
    EXPECT_NE(result->value("error", "").find("kann nicht gelesen werden"), std::string::npos) << result->dump();
    ::close(input);
    ::close(samples);
    fs::remove(text);
}

// A job that takes a while: ten minutes of sound to decode.
std::pair<int, int> long_sound_job(std::string& wav) {
    // 600 s of stereo at 48000 Hz are 115200000 bytes of samples, enough to keep the job busy
    // while the test sends its signal. The path goes back through the parameter because the caller
    // has to remove the file.
    wav = dc_wav("long.wav", {0.1, 0.2}, 48000, 600);
    // Both descriptors belong to the caller, who closes them.
    return {::open(wav.c_str(), O_RDONLY | O_CLOEXEC), ::memfd_create("test-sound", MFD_CLOEXEC)};
}

TEST(MediaProcess, AChildKilledFromOutsideIsACrashAndOneThatStopsIsKilledAsHung) {
    std::string wav;
    auto [input, samples] = long_sound_job(wav);
    const Json job{{"type", "job"}, {"kind", "sound"}, {"input", 4}, {"output", 5}};
    {
        // The signal is sent past the process object, so its side did not ask for this end and has
        // to report a crash with the signal's name.
        Watched watched;
        std::string error;
        auto process = Process::start(job, {input, samples}, watched.events(), error);
        ASSERT_TRUE(process) << error;
        ::kill(process->pid(), SIGKILL);
        ASSERT_TRUE(watched.wait_end());
        EXPECT_EQ(watched.ending, Ending::crashed);
        EXPECT_EQ(watched.detail, "SIGKILL");
    }
    {
        ::setenv("VEXLO_MEDIA_STALL_MS", "700", 1);
        // The stall limit is set to 700 ms before the start and removed only after the end, so it
        // holds for the whole run. A stopped child is still alive but sends nothing, which only
        // such a limit can notice.
        Watched watched;
        std::string error;
        // Taken before the start, so the time measured below includes the whole stall and cannot
        // fall short of 700 ms.
        const auto started = std::chrono::steady_clock::now();
        auto process = Process::start(job, {input, samples}, watched.events(), error);
        ASSERT_TRUE(process) << error;
        ::kill(process->pid(), SIGSTOP);
        ASSERT_TRUE(watched.wait_end());
        ::unsetenv("VEXLO_MEDIA_STALL_MS");
        EXPECT_EQ(watched.ending, Ending::hung);
        EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(700));
        EXPECT_NE(ending_text("Der Export von „a.mp4“ ist abgebrochen", Ending::hung).find("nicht weiter"), std::string::npos);
    }
    {
        Watched watched;
        std::string error;
        auto process = Process::start(job, {input, samples}, watched.events(), error);
        ASSERT_TRUE(process) << error;
        // This end is asked for through the object, so it counts as killed and not as crashed.
        // Sending afterwards has to fail quietly.
        process->kill();
        ASSERT_TRUE(watched.wait_end());
        EXPECT_EQ(watched.ending, Ending::killed);
        EXPECT_FALSE(process->send(Json{{"type", "cancel"}}));
    }
    ::close(input);
    ::close(samples);
    fs::remove(wav);
}

// A clip made with ffmpeg: 2 s of 320×180 with a tone.
std::string small_clip(const fs::path& dir) {
    const fs::path path = dir / "klein.mp4";
    // The path stands in single quotes for the shell, so the directory's name must not contain
    // one.
    const std::string cmd = "ffmpeg -v error -y -f lavfi -i testsrc2=size=320x180:rate=30:duration=2 -f lavfi -i "
                            "sine=frequency=440:sample_rate=48000:duration=2 -c:v libx264 -preset ultrafast -c:a aac '" +
                            path.string() + "' 2>&1";
    // A fatal assertion can only be used in a function returning void, so a failed ffmpeg is noted
    // here and the caller goes on with the path.
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return path.string();
}

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    // Directories are listed in no fixed order; sorting makes the comparison with an expected list
    // stable.
    std::sort(out.begin(), out.end());
    return out;
}

video_export::Status run_to_end(video_export::Run& run) {
    // At most 600 rounds of 50 ms, about 30 s. After that the state may still be `running`, which
    // fails the caller's check instead of hanging the test.
    for (int i = 0; i < 600; ++i) {
        const auto s = run.status();
        if (s.state != video_export::State::running) return s;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return run.status();
}

TEST(ExportRun, AnExportInTheMediaProcessNamesItsFileAndACrashLeavesNoneBehind) {
    const fs::path dir = fs::temp_directory_path() / ("vexlo-run-" + std::to_string(::getpid()));
    const fs::path out = dir / "out";
    fs::create_directories(out);
    // The clip lies beside `out`, not in it, so the listings of `out` show only what the export
    // made.
    const std::string src = small_clip(dir);
    {
        std::string error;
        video_export::Run run(src, out.string(), "klein - Untertitel.mp4", 2'000'000, error);
        ASSERT_EQ(error, "");
        EXPECT_EQ(run.layout().width, 320);
        // The partial file exists as soon as the run is constructed, and the final name appears
        // only at the end.
        EXPECT_EQ(names_in(out), std::vector<std::string>{"klein - Untertitel.mp4.part"});
        video_export::Picture p;
        p.from = 0.5, p.to = 1.5, p.x = 20, p.y = 140, p.w = 100, p.h = 20;
        // Four bytes for each of the 100×20 pixels, all 255: an opaque white box that fits inside
        // the 320×180 picture.
        p.rgba.assign(100 * 20 * 4, 255);
        EXPECT_TRUE(run.add(p));
        run.pictures_done();
        const auto s = run_to_end(run);
        ASSERT_EQ(s.state, video_export::State::done) << s.error;
        EXPECT_EQ(s.name, "klein - Untertitel.mp4");
        // 2 s at 30 frames a second.
        EXPECT_EQ(s.frames, 60);
        EXPECT_EQ(names_in(out), std::vector<std::string>{"klein - Untertitel.mp4"});
    }
    {
        std::string error;
        video_export::Run run(src, out.string(), "klein - Untertitel.mp4", 2'000'000, error);
        ASSERT_EQ(error, "");
        // No pictures yet: the job waits for the page, and a crash there is still a crash.
        pid_t child = -1;
        // The child is found through its program name and its parent, so an export belonging to
        // another test program is not hit.
        for (const auto& e : fs::directory_iterator("/proc")) {
            std::ifstream stat(e.path() / "stat");
            std::string line;
            // Entries that are no process, or whose process has just ended, give no line and are
            // passed over.
            if (!std::getline(stat, line) || line.find("(vexlo-media)") == std::string::npos) continue;
            // The program name stands in brackets and may itself contain one, so the fields are
            // counted from the last bracket.
            const auto after = line.rfind(')');
            // After the bracket come a space, the state letter and a space, so the parent's id
            // starts four characters on and runs to the next space.
            if (std::stol(line.substr(after + 4, line.find(' ', after + 4) - after - 4)) == ::getpid())
                child = std::stoi(e.path().filename().string());
        }
        // This must stop the test when nothing was found: `kill` with -1 would signal every
        // process the user may signal.
        ASSERT_GT(child, 0) << "the export's media process";
        ::kill(child, SIGSEGV);
        const auto s = run_to_end(run);
        EXPECT_EQ(s.state, video_export::State::failed);
        EXPECT_EQ(s.ended, "crash");
        EXPECT_EQ(s.error.rfind("Der Export von „klein.mp4“ ist abgebrochen: Das Programm für die Videoarbeit ist abgestürzt.", 0), 0u)
            << s.error;
        // The finished file of the first run keeps its place although the second run was given the
        // same name; only the partial file goes.
        EXPECT_EQ(names_in(out), std::vector<std::string>{"klein - Untertitel.mp4"}) << "the partial file is gone";
    }
    fs::remove_all(dir);
}

TEST(SoundCommands, AHandedOverFileIsDecodedOnceAndItsSamplesAreServedOnlyUnderTheirToken) {
    const std::string wav = dc_wav("served.wav", {0.2, 0.4}, 48000, 1.5);
    auto chosen = std::make_shared<chosen_files::Registry>();
    chosen->remember(wav);
    auto served = std::make_shared<served_files::Registry>();
    sound::Commands commands(chosen, served);
    // A page names a file by name and size, not by path. `decode` has to match that against the
    // files remembered in `chosen`.
    const bridge::Json file{{"name", fs::path(wav).filename().string()}, {"size", fs::file_size(wav)}};

    EXPECT_FALSE(commands.decode({{"file", {{"name", "other.mp4"}, {"size", 1}}}}).ok) << "a file nobody handed over";
    const bridge::Reply started = commands.decode({{"file", file}});
    ASSERT_TRUE(started.ok) << started.error;
    const std::string id = started.value["id"];
    bridge::Json status;
    // Waits at most 300 times 50 ms, about 15 s; a decoding still running then fails the check
    // below.
    for (int i = 0; i < 300; ++i) {
        status = commands.status({{"id", id}}).value;
        if (status["state"] != "running") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(status["state"], "done") << status.dump();
    // 1.5 s at 16000 Hz, and later four bytes for each sample in the served length.
    EXPECT_EQ(status["samples"], 24000);
    EXPECT_EQ(commands.decode({{"file", file}}).value["id"], id) << "the same file is not decoded again";

    const std::string url = status["url"];
    ASSERT_EQ(url.rfind(served_files::prefix, 0), 0u) << url;
    // What follows the prefix is the token. The view points into `url`, which therefore has to
    // stay alive during the lookup.
    const auto source = served->find(std::string_view(url).substr(served_files::prefix.size()));
    ASSERT_TRUE(source);
    EXPECT_EQ(source->length, 24000u * 4);
    EXPECT_EQ(commands.status({{"id", id}}).value["url"], url) << "one name for the samples however often asked";
    const std::vector<float> samples = read_floats(source->descriptor->get());
    ASSERT_EQ(samples.size(), 24000u);
    // The middle of the sound, where 0.2 and 0.4 mix to 0.3.
    EXPECT_NEAR(samples[12000], 0.3, 2e-3);
    // Sealed: nobody changes them under a reader.
    const auto again = commands.samples_of(wav);
    ASSERT_TRUE(again);
    EXPECT_EQ(::write(again->fd, "x", 1), -1);
    ::close(again->fd);

    // No token, a token that was not given out, and a path outside the prefix all get the same
    // 404.
    static const char* refused[] = {"/media/file/", "/media/file/0123456789abcdef0123456789abcdef", "/media/sound/x"};
    for (const char* path : refused) EXPECT_EQ(served_files::answer(*served, "GET", path, std::nullopt).plan.status, 404) << path;
    // One character added to a valid token must miss as well: the whole token counts, not its
    // beginning.
    EXPECT_EQ(served_files::answer(*served, "GET", url + "x", std::nullopt).plan.status, 404);
    fs::remove(wav);
}

}  // namespace
}  // namespace vexlo::media
