// The recognition library alone, for bench/recognition.bench.py and manual
// checks; not installed.
//   recognise-bench run MODEL.bin SOUND.wav|SOUND.f32 [--language de] [--threads N]
//                   [--times dtw|tokens] [--terms "A, B"] [--snap on|off]
//       prints {"words": [{"w", "s", "e"}…], "language", "seconds", "sound_seconds",
//               "threads", "peak_mib"} as JSON
//   recognise-bench vad SOUND.wav|SOUND.f32   prints the speech spans in seconds
//   recognise-bench convert CHECKPOINT_FOLDER OUT.bin [f16|q8_0|q5_1|q5_0]
//       prints the time and peak memory; the matrices in that type (default f16)
//   recognise-bench catalogue   prints the model catalogue with its download addresses
// SOUND is 16 kHz mono: a WAV of 16-bit or float samples, or raw 32-bit floats.
#include "catalogue.hpp"
#include "checkpoint.hpp"
#include "io.hpp"
#include "model_fetch.hpp"
#include "recognise.hpp"
#include "vad.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace vexlo::recognition;
using Clock = std::chrono::steady_clock;

double peak_mib() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024;
    return 0;
}

// A reader that owns its descriptor.
class FileReader final : public Reader {
public:
    explicit FileReader(int fd) : fd_(fd), reader_(fd) {}
    ~FileReader() override { close(fd_); }
    std::uint64_t size() const override { return reader_.size(); }
    bool read_at(std::uint64_t at, void* into, std::size_t n) override { return reader_.read_at(at, into, n); }

private:
    int fd_;
    FdReader reader_;
};

std::unique_ptr<Reader> open_file(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    return fd < 0 ? nullptr : std::make_unique<FileReader>(fd);
}

bool read_sound(const std::string& path, std::vector<float>& samples) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    if (path.ends_with(".f32")) {
        samples.resize(bytes.size() / 4);
        std::memcpy(samples.data(), bytes.data(), samples.size() * 4);
        return true;
    }
    // RIFF chunks: take "fmt " for the sample format and "data" for the samples.
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) || std::memcmp(bytes.data() + 8, "WAVE", 4))
        return false;
    std::uint16_t format = 0, channels = 0, bits = 0;
    std::uint32_t rate = 0;
    for (size_t at = 12; at + 8 <= bytes.size();) {
        std::uint32_t len;
        std::memcpy(&len, bytes.data() + at + 4, 4);
        const char* body = bytes.data() + at + 8;
        if (!std::memcmp(bytes.data() + at, "fmt ", 4) && len >= 16) {
            std::memcpy(&format, body, 2);
            std::memcpy(&channels, body + 2, 2);
            std::memcpy(&rate, body + 4, 4);
            std::memcpy(&bits, body + 14, 2);
            if (format == 0xFFFE && len >= 26) std::memcpy(&format, body + 24, 2);  // extensible: its sub-format
        } else if (!std::memcmp(bytes.data() + at, "data", 4)) {
            len = std::min<std::uint32_t>(len, static_cast<std::uint32_t>(bytes.size() - at - 8));
            if (channels != 1 || rate != 16000) return false;
            if (format == 1 && bits == 16) {
                samples.resize(len / 2);
                for (size_t i = 0; i < samples.size(); ++i) {
                    std::int16_t v;
                    std::memcpy(&v, body + 2 * i, 2);
                    samples[i] = v / 32768.0f;
                }
                return true;
            }
            if (format == 3 && bits == 32) {
                samples.resize(len / 4);
                std::memcpy(samples.data(), body, samples.size() * 4);
                return true;
            }
            return false;
        }
        at += 8 + len + (len & 1);
    }
    return false;
}

int usage() {
    std::cerr << "usage: recognise-bench run MODEL SOUND [--language de] [--threads N] [--times dtw|tokens] "
                 "[--terms \"A, B\"] [--snap on|off]\n       recognise-bench vad SOUND\n       recognise-bench convert FOLDER OUT [f16|q8_0|q5_1|q5_0]\n";
    return 2;
}

int run(int argc, char** argv) {
    if (argc < 4) return usage();
    Options options;
    options.language = "de";
    for (int i = 4; i + 1 < argc; i += 2) {
        const std::string key = argv[i], value = argv[i + 1];
        if (key == "--language") options.language = value == "auto" ? "" : value;
        else if (key == "--threads") options.threads = std::stoi(value);
        else if (key == "--times") options.times = value == "tokens" ? WordTimes::tokens : WordTimes::dtw;
        else if (key == "--terms") options.terms = {value};
        else if (key == "--snap") options.snap = value != "off";
        else return usage();
    }
    auto model = open_file(argv[2]);
    std::vector<float> samples;
    if (!model || !read_sound(argv[3], samples)) {
        std::cerr << "cannot read the model or the sound (16 kHz mono WAV or .f32)\n";
        return 1;
    }
    const auto t0 = Clock::now();
    const auto result = recognise(*model, samples, options);
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    if (!result.ok) {
        std::cerr << result.error << "\n";
        return 1;
    }
    nlohmann::json out;
    out["words"] = nlohmann::json::array();
    for (const auto& w : result.words) out["words"].push_back({{"w", w.text}, {"s", w.start}, {"e", w.end}});
    out["language"] = result.language;
    out["seconds"] = seconds;
    out["sound_seconds"] = samples.size() / 16000.0;
    out["threads"] = options.threads > 0 ? options.threads : default_threads();
    out["peak_mib"] = peak_mib();
    std::cout << out.dump(1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    return 0;
}

int vad(int argc, char** argv) {
    std::vector<float> samples;
    if (argc != 3 || !read_sound(argv[2], samples)) return usage();
    const auto t0 = Clock::now();
    const auto speech = detect_speech(samples);
    nlohmann::json out;
    out["spans"] = nlohmann::json::array();
    for (const auto& s : speech.spans) out["spans"].push_back({s.begin / 16000.0, s.end / 16000.0});
    out["seconds"] = std::chrono::duration<double>(Clock::now() - t0).count();
    std::cout << out.dump() << "\n";
    return speech.ok ? 0 : 1;
}

int convert(int argc, char** argv) {
    const auto matrices = argc == 5 ? matrix_type(argv[4]) : GgmlType::F16;
    if ((argc != 4 && argc != 5) || !matrices) return usage();
    const std::string folder = argv[2];
    const int fd = open((std::string(argv[3]) + ".part").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return 1;
    FdWriter writer(fd);
    const auto t0 = Clock::now();
    const auto result = convert_checkpoint([&](const std::string& name) { return open_file(folder + "/" + name); },
                                           writer, {}, {}, *matrices);
    const bool closed = close(fd) == 0;
    if (!result.ok || !closed || std::rename((std::string(argv[3]) + ".part").c_str(), argv[3]) != 0) {
        std::cerr << (result.ok ? "could not write" : result.error) << "\n";
        unlink((std::string(argv[3]) + ".part").c_str());
        return 1;
    }
    std::cout << nlohmann::json{{"seconds", std::chrono::duration<double>(Clock::now() - t0).count()},
                                {"peak_mib", peak_mib()}}
                     .dump()
              << "\n";
    return 0;
}

int list_catalogue() {
    // The hub as the app reads it from the environment (HF_ENDPOINT).
    const std::string endpoint = vexlo::model_fetch::hub_from_env(vexlo::app::process_env, "").endpoint;
    nlohmann::json out = nlohmann::json::array();
    for (const auto& m : catalogue()) {
        nlohmann::json files = nlohmann::json::array();
        for (const auto& f : m.files)
            files.push_back({{"name", f.name}, {"bytes", f.bytes}, {"sha256", f.sha256},
                             {"url", download_url(endpoint, m, f)}});
        out.push_back({{"id", m.id}, {"repo", m.repo}, {"revision", m.revision}, {"files", files},
                       {"matrices", matrix_name(m.matrices)}, {"converted_bytes", m.converted_bytes}});
    }
    std::cout << out.dump(1) << "\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string what = argv[1];
    if (what == "run") return run(argc, argv);
    if (what == "vad") return vad(argc, argv);
    if (what == "convert") return convert(argc, argv);
    if (what == "catalogue") return list_catalogue();
    return usage();
}
