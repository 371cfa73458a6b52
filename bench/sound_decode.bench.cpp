// The shell's sound decoding alone, as the app runs it: the "sound" job in the media
// process (vexlo-media beside this program), the file read through its descriptor, the
// samples written into a memfd. Prints the wall time against the sound's length, the
// media process's peak resident memory and the sample count; --out writes the samples
// (raw float32) to a file, so that the benchmark can hold them against ffmpeg's.
// Run: build/sound-decode-bench VIDEO [--out FILE]
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "media_process.hpp"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s VIDEO [--out FILE]\n", argv[0]);
        return 2;
    }
    std::string out_path;
    for (int i = 2; i + 1 < argc; ++i)
        if (!std::strcmp(argv[i], "--out")) out_path = argv[i + 1];
    const int input = ::open(argv[1], O_RDONLY | O_CLOEXEC);
    const int samples = ::memfd_create("bench-sound", MFD_CLOEXEC);
    if (input < 0 || samples < 0) {
        std::perror(argv[1]);
        return 1;
    }
    const auto t0 = std::chrono::steady_clock::now();
    std::string error;
    const auto result = vexlo::media::run_to_result(
        vexlo::media::Json{{"type", "job"}, {"kind", "sound"}, {"input", 4}, {"output", 5}}, {input, samples}, error);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!result || !result->value("ok", false)) {
        std::fprintf(stderr, "sound: %s\n", result ? result->value("error", "").c_str() : error.c_str());
        return 1;
    }
    rusage children{};
    getrusage(RUSAGE_CHILDREN, &children);
    const double duration = result->value("duration", 0.0);
    std::printf("%.1f s of sound: %.2f s wall (%.3f × its length), %.1f s CPU, media process peak %.0f MiB, %llu samples\n",
                duration, wall, wall / duration,
                children.ru_utime.tv_sec + children.ru_stime.tv_sec + (children.ru_utime.tv_usec + children.ru_stime.tv_usec) / 1e6,
                children.ru_maxrss / 1024.0, static_cast<unsigned long long>(result->value("samples", 0ull)));
    if (!out_path.empty()) {
        struct stat info {};
        ::fstat(samples, &info);
        std::vector<char> bytes(static_cast<std::size_t>(info.st_size));
        if (::pread(samples, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) return 1;
        FILE* out = std::fopen(out_path.c_str(), "wb");
        if (!out || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) return 1;
        std::fclose(out);
    }
    return 0;
}
