// The shell's native export alone, without the web view: one video file exported with
// a subtitle picture every other second, as the page hands them over. Prints the wall
// time against the video's length, the CPU time, and the process's peak resident memory
// (its size before the job, and the job's own share). The file is written into a
// temporary folder and removed, unless --keep names a folder.
// With --through-media the same job runs as the app runs it, in the media process
// (vexlo-media beside this program), driven through export_run.hpp; without it, the job
// runs in this process, as the app ran it before it had a media process. Both print the
// same line, the media process's peak beside this process's.
// Run: build/export-native-bench VIDEO [--mbit 20] [--keep FOLDER] [--through-media]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "export_run.hpp"
#include "video_export.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vexlo::video_export;

// Resident size now (VmRSS) or at its peak (VmHWM), in MiB.
double status_mib(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::size_t n = std::strlen(field);
    while (std::getline(in, line))
        if (line.compare(0, n, field) == 0) return std::atof(line.c_str() + n + 1) / 1024;
    return 0;
}

double cpu_seconds(int who = RUSAGE_SELF) {
    rusage usage{};
    getrusage(who, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The largest peak of the media processes this one has reaped, in MiB.
double children_peak_mib() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_maxrss / 1024.0;
}


// A white box with a dark edge across the lower part of the frame, like a two-line subtitle.
Picture subtitle(const Layout& layout, double from, double to) {
    Picture p;
    p.from = from;
    p.to = to;
    p.w = (layout.width * 6 / 10) & ~1;
    p.h = (layout.height / 8) & ~1;
    p.x = ((layout.width - p.w) / 2) & ~1;
    p.y = (layout.height * 8 / 10) & ~1;
    p.rgba.resize(static_cast<std::size_t>(p.w) * p.h * 4);
    for (int y = 0; y < p.h; ++y) {
        for (int x = 0; x < p.w; ++x) {
            std::uint8_t* px = &p.rgba[(static_cast<std::size_t>(y) * p.w + x) * 4];
            const bool edge = x < 4 || y < 4 || x >= p.w - 4 || y >= p.h - 4;
            px[0] = px[1] = px[2] = edge ? 20 : 255;
            px[3] = (x / 8 + y / 8) % 3 ? 255 : 160;  // some of it half covered, as anti-aliased text is
        }
    }
    return p;
}

// Hands the pictures over at the page's pace and follows the job to its end.
template <typename Export>
Status drive(Export& job) {
    const Layout layout = job.layout();
    // The page's pace: pictures are handed over while the job runs, and wait while the queue is full.
    std::thread pictures([&] {
        for (double t = 0; t < layout.duration; t += 2)
            if (!job.add(subtitle(layout, t, t + 1))) break;
        job.pictures_done();
    });
    Status s;
    for (;;) {
        s = job.status();
        if (s.state != State::running) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    pictures.join();
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s VIDEO [--mbit 20] [--keep FOLDER]\n", argv[0]);
        return 2;
    }
    double mbit = 20;
    std::string keep;
    bool through_media = false;
    for (int i = 2; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--through-media")) through_media = true;
        else if (!std::strcmp(argv[i], "--mbit") && i + 1 < argc) mbit = std::atof(argv[++i]);
        else if (!std::strcmp(argv[i], "--keep") && i + 1 < argc) keep = argv[++i];
    }
    const fs::path folder = keep.empty() ? fs::temp_directory_path() / ("vexlo-native-bench-" + std::to_string(::getpid()))
                                         : fs::path(keep);
    fs::create_directories(folder);

    const double before = status_mib("VmRSS:");
    const auto t0 = std::chrono::steady_clock::now();
    const double cpu0 = cpu_seconds();
    std::string error;
    Status s;
    Layout layout;
    const auto bit_rate = static_cast<std::int64_t>(mbit * 1e6);
    if (through_media) {
        Run job(argv[1], folder.string(), "bench.mp4", bit_rate, error);
        if (!error.empty()) {
            std::fprintf(stderr, "export: %s\n", error.c_str());
            return 1;
        }
        layout = job.layout();
        s = drive(job);
    } else {
        Job job(Settings{argv[1], folder.string(), "bench.mp4", bit_rate}, error);
        if (!error.empty()) {
            std::fprintf(stderr, "export: %s\n", error.c_str());
            return 1;
        }
        layout = job.layout();
        s = drive(job);
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = cpu_seconds() + cpu_seconds(RUSAGE_CHILDREN) - cpu0;
    const double peak = status_mib("VmHWM:");
    if (s.state != State::done) {
        std::fprintf(stderr, "export: %s\n", s.error.c_str());
        return 1;
    }
    std::printf("%dx%d %.1f s%s %s: %.2f s wall (%.2f × real time), %.1f s CPU on %u CPUs, %lld frames, "
                "memory %.0f MiB before, %.0f MiB at peak (the job's own %.0f MiB), media process peak %.0f MiB, "
                "%.0f MiB after, %.1f MB written\n",
                layout.width, layout.height, layout.duration, layout.hdr ? " HDR" : "",
                through_media ? "through the media process" : "in this process", wall, wall / layout.duration, cpu,
                std::thread::hardware_concurrency(), static_cast<long long>(s.frames), before, peak, peak - before,
                children_peak_mib(), status_mib("VmRSS:"), s.size / 1e6);
    if (keep.empty()) fs::remove_all(folder);
    else std::printf("kept: %s\n", (folder / s.name).c_str());
    return 0;
}
