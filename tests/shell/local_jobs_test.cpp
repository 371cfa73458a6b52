// The local engine's jobs in the real media process (build/vexlo-media): a
// checkpoint folder converted into the weight type asked for, a picked file that is
// no model or a damaged one, a full disk, the sound decoded first when a
// recognition needs it, and a cancel, a crash and a hang of the child, after which
// the next job works.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "checkpoint_fixture.hpp"
#include "local_jobs.hpp"
#include "model_check.hpp"
#include "model_hub.hpp"
#include "recognise.hpp"

namespace vexlo::local_engine {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using model_testing::TempDir;

template <class Job>
auto follow(Job& job, std::chrono::seconds limit = 60s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    auto s = job.status();
    while (s.state == State::running && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(20ms);
        s = job.status();
    }
    return s;
}

void write(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::string read(const fs::path& path) { return model_testing::read(path); }

// A 16 kHz mono WAV of `seconds` of silence.
fs::path silence_wav(const fs::path& dir, double seconds) {
    const std::uint32_t frames = static_cast<std::uint32_t>(seconds * 16000), data = frames * 2;
    std::string wav = "RIFF";
    const auto u32 = [&wav](std::uint32_t v) { wav.append(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&wav](std::uint16_t v) { wav.append(reinterpret_cast<const char*>(&v), 2); };
    u32(36 + data), wav += "WAVEfmt ", u32(16), u16(1), u16(1), u32(16000), u32(32000), u16(2), u16(16);
    wav += "data", u32(data), wav.append(data, '\0');
    const fs::path path = dir / ("silence-" + std::to_string(static_cast<int>(seconds)) + ".wav");
    write(path, wav);
    return path;
}

// The media process this test started last, by its process id.
pid_t media_child() {
    for (int tries = 0; tries < 200; ++tries) {
        for (const auto& entry : fs::directory_iterator("/proc")) {
            std::ifstream stat(entry.path() / "stat");
            std::string line;
            if (!std::getline(stat, line)) continue;
            const auto open = line.find('('), close = line.rfind(')');
            if (open == std::string::npos || close == std::string::npos) continue;
            const std::string name = line.substr(open + 1, close - open - 1);
            const int ppid = std::atoi(line.c_str() + close + 4);
            if (name == "vexlo-media" && ppid == ::getpid()) return std::stoi(entry.path().filename().string());
        }
        std::this_thread::sleep_for(5ms);
    }
    return -1;
}

struct World {
    TempDir dir;
    std::shared_ptr<chosen_files::Registry> chosen = std::make_shared<chosen_files::Registry>();
    std::shared_ptr<sound::Commands> sounds =
        std::make_shared<sound::Commands>(chosen, std::make_shared<served_files::Registry>());
    std::shared_ptr<LocalJobs> jobs = media_jobs(sounds);
    recognition::fixture::Checkpoint checkpoint = recognition::fixture::make_checkpoint();

    fs::path folder() {
        const fs::path at = dir.path / "whisper-mini";
        fs::create_directories(at);
        for (const auto& [name, bytes] : checkpoint.files) write(at / name, bytes);
        return at;
    }
    // The fixture's model, converted as the app converts it, in the model store.
    fs::path model() {
        const auto bytes = recognition::fixture::converted(checkpoint);
        const fs::path at = dir.path / "model.bin";
        write(at, std::string(bytes.begin(), bytes.end()));
        return at;
    }
    ConvertStatus convert(ConvertRequest request) {
        std::string error;
        const auto job = jobs->start_convert(request, error);
        EXPECT_TRUE(job) << error;
        return job ? follow(*job) : ConvertStatus{State::failed, 0, error};
    }
    std::shared_ptr<RecogniseJob> recognise(const fs::path& video, const fs::path& model) {
        chosen->remember(video.string());
        std::string error;
        auto job = jobs->start_recognise({video.string(), model.string(), "de", "Vexlo", 2}, error);
        EXPECT_TRUE(job) << error;
        return job;
    }
};

std::int32_t ftype_of(const std::string& model) {
    std::int32_t head[12] = {};
    std::memcpy(head, model.data(), std::min(model.size(), sizeof head));
    return head[11];
}

TEST(LocalJobs, ACheckpointFolderBecomesAModelOfTheWeightTypeAsked) {
    World w;
    const fs::path folder = w.folder();
    const std::pair<recognition::GgmlType, std::int32_t> cases[] = {{recognition::GgmlType::F16, 1},
                                                                    {recognition::GgmlType::Q5_0, 2008}};
    for (const auto& [type, ftype] : cases) {
        const fs::path target = w.dir.path / "model.bin.part";
        const ConvertStatus s = w.convert({folder.string(), Source::checkpoint, target.string(), type});
        ASSERT_EQ(s.state, State::done) << s.error;
        EXPECT_EQ(s.fraction, 1);
        const std::string made = read(target);
        EXPECT_TRUE(recognition::is_whisper_model({reinterpret_cast<const std::uint8_t*>(made.data()), made.size()}));
        EXPECT_EQ(ftype_of(made), ftype) << recognition::matrix_name(type);
    }
}

TEST(LocalJobs, APickedFileThatIsNoModelOrIsDamagedIsSaidAndAGoodOneIsTaken) {
    World w;
    const char* damaged = "Die gewählte Modelldatei ist beschädigt oder unvollständig. Bitte eine vollständige "
                          "whisper.cpp-Modelldatei wählen.";
    const std::string good = read(w.model());
    const struct {
        const char* what;
        std::string bytes;
        State state;
        const char* says;
    } cases[] = {
        {"a whisper.cpp model", good, State::done, ""},
        {"a zip file", "PK\x03\x04 nothing here", State::failed, recognition::kNotAWhisperModel},
        {"a model cut short", good.substr(0, good.size() / 2), State::failed, damaged},
        {"a model with only its header", good.substr(0, 64), State::failed, damaged},
    };
    for (const auto& c : cases) {
        const fs::path picked = w.dir.path / "picked.bin", target = w.dir.path / "custom.bin.part";
        write(picked, c.bytes);
        const ConvertStatus s = w.convert({picked.string(), Source::ggml, target.string()});
        EXPECT_EQ(s.state, c.state) << c.what << ": " << s.error;
        EXPECT_EQ(s.error, c.says) << c.what;
        if (c.state == State::done) EXPECT_EQ(read(target), c.bytes) << c.what;
    }
}

TEST(LocalJobs, AFullDiskIsSaidInGerman) {
    World w;
    const ConvertStatus s = w.convert({w.folder().string(), Source::checkpoint, "/dev/full"});
    EXPECT_EQ(s.state, State::failed);
    EXPECT_NE(s.error.find("nicht mehr auf den Datenträger"), std::string::npos) << s.error;
}

TEST(LocalJobs, SilenceIsDecodedFirstAndGivesNoWords) {
    World w;
    const fs::path model = w.model();
    const fs::path wav = silence_wav(w.dir.path, 4);
    const auto job = w.recognise(wav, model);
    ASSERT_TRUE(job);
    const RecogniseStatus s = follow(*job);
    ASSERT_EQ(s.state, State::done) << s.error;
    EXPECT_TRUE(s.words.empty());
    EXPECT_DOUBLE_EQ(s.sound_seconds, 4);
    EXPECT_GT(s.work_seconds, 0);
    EXPECT_TRUE(w.sounds->samples_of(wav.string())) << "the decoded samples stay for the next job";
}

TEST(LocalJobs, ACancelEndsTheChildAtOnceAndACrashOrAHangIsSaidThenTheNextJobWorks) {
    World w;
    const fs::path model = w.model();
    // Long enough that the child is still at work when it is stopped.
    const fs::path wav = silence_wav(w.dir.path, 1200);
    bool fresh = false;
    std::string error;
    const std::string decoding = w.sounds->start(wav.string(), error, fresh);
    ASSERT_FALSE(decoding.empty()) << error;
    for (int i = 0; i < 600 && w.sounds->progress(decoding)->state == sound::Commands::State::running; ++i)
        std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(w.sounds->samples_of(wav.string()));

    {
        const auto job = w.recognise(wav, model);
        ASSERT_TRUE(job);
        const pid_t child = media_child();
        ASSERT_GT(child, 0);
        ::kill(child, SIGSTOP);
        const auto asked = std::chrono::steady_clock::now();
        job->cancel();
        EXPECT_EQ(job->status().state, State::cancelled);
        while (::kill(child, 0) == 0 && std::chrono::steady_clock::now() - asked < 2s) std::this_thread::sleep_for(10ms);
        EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s) << "the child is gone within a second";
        EXPECT_TRUE(job->status().words.empty());
    }
    const struct {
        const char* what;
        int signal;
        const char* says;
    } endings[] = {
        {"a crash", SIGKILL, "abgestürzt"},
        {"a hang", SIGSTOP, "nicht weiter"},
    };
    ::setenv("VEXLO_MEDIA_STALL_MS", "800", 1);
    for (const auto& e : endings) {
        const auto job = w.recognise(wav, model);
        ASSERT_TRUE(job);
        const pid_t child = media_child();
        ASSERT_GT(child, 0);
        ::kill(child, e.signal);
        const RecogniseStatus s = follow(*job);
        EXPECT_EQ(s.state, State::failed) << e.what;
        EXPECT_NE(s.error.find("Die Erkennung von „silence-1200.wav“ ist abgebrochen"), std::string::npos) << s.error;
        EXPECT_NE(s.error.find(e.says), std::string::npos) << e.what << ": " << s.error;
    }
    ::unsetenv("VEXLO_MEDIA_STALL_MS");
    const auto next = w.recognise(silence_wav(w.dir.path, 2), model);
    ASSERT_TRUE(next);
    EXPECT_EQ(follow(*next).state, State::done) << "a fresh child for the next job";
}

TEST(LocalJobs, AVideoWithoutSoundOrAModelThatIsGoneIsSaid) {
    World w;
    const fs::path mute = w.dir.path / "mute.mp4";
    const std::string cmd = "ffmpeg -v error -y -f lavfi -i testsrc2=size=160x90:rate=10:duration=1 -c:v libx264 "
                            "-preset ultrafast '" + mute.string() + "' 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const auto job = w.recognise(mute, w.model());
    ASSERT_TRUE(job);
    const RecogniseStatus s = follow(*job);
    EXPECT_EQ(s.state, State::failed);
    EXPECT_EQ(s.error, "Das Video hat keinen Ton. Bitte ein Video mit Tonspur wählen.");

    const auto gone = w.recognise(silence_wav(w.dir.path, 1), w.dir.path / "nothing.bin");
    ASSERT_TRUE(gone) << "the sound is decoded first";
    const RecogniseStatus g = follow(*gone);
    EXPECT_EQ(g.state, State::failed);
    EXPECT_NE(g.error.find("Modell"), std::string::npos) << g.error;
}

}  // namespace
}  // namespace vexlo::local_engine
