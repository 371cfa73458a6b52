// vexlo-media: the media process. The window's process starts one for each media job
// (media_process.hpp) with the channel socket as descriptor 3 and the job's files from 4
// on ("--descriptors N" says how many); it shuts itself in (sandbox.hpp) before it reads
// a byte of them, takes the job record, runs that kind of job (job.hpp) and exits once
// it has sent the result.
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "job.hpp"
#include "media_frames.hpp"
#include "sandbox.hpp"

namespace vexlo::media {
namespace {

constexpr int channel_fd = 3;
constexpr int first_job_fd = 4;
// More than any job kind is handed (a checkpoint folder's files and the output).
constexpr int max_job_fds = 64;

class ChannelContext final : public Context {
public:
    void send(const Json& header, std::string_view payload = {}) override {
        std::lock_guard lock(mutex_);
        std::string error;
        // A parent that is gone kills this process anyway (die_with); nothing to do here.
        write_frame(channel_fd, header, payload, error);
    }

private:
    std::mutex mutex_;
};

Json sandbox_json(const sandbox::Report& r) {
    return {{"landlock", r.landlock_abi}, {"files", r.files}, {"tcp", r.tcp}, {"scoped", r.scoped}, {"seccomp", r.seccomp}};
}

// Only the numbers the parent handed over are taken.
int given(const Json& value, int count) {
    if (!value.is_number_integer()) return -1;
    const auto fd = value.get<long long>();
    return fd >= first_job_fd && fd < first_job_fd + count ? static_cast<int>(fd) : -1;
}

int descriptor(const Json& record, const char* name, int count) {
    const auto found = record.find(name);
    return found == record.end() ? -1 : given(*found, count);
}

// The job's named files ({"files": {"model": 4, …}}), those with a number it was handed.
std::map<std::string, int> named_descriptors(const Json& record, int count) {
    std::map<std::string, int> out;
    const auto found = record.find("files");
    if (found == record.end() || !found->is_object()) return out;
    for (const auto& [name, value] : found->items())
        if (const int fd = given(value, count); fd >= 0) out.emplace(name, fd);
    return out;
}

[[noreturn]] void finish(ChannelContext& context, Json result, const sandbox::Report& report) {
    result["type"] = "result";
    result["sandbox"] = sandbox_json(report);
    context.send(result);
    // Nothing to tidy: the kernel gives everything back, and the reader thread may still block in read().
    std::_Exit(0);
}

int run(int argc, char** argv) {
    int parent = -1;
    int count = 0;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--parent") == 0) parent = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--descriptors") == 0) count = std::clamp(std::atoi(argv[i + 1]), 0, max_job_fds);
    }
    if (parent <= 0) {
        std::fprintf(stderr, "vexlo-media is started by Vexlo Subtitle, not by hand\n");
        return 2;
    }
    ::signal(SIGPIPE, SIG_IGN);
    if (!sandbox::die_with(parent)) return 3;
    // Should memory run out, this process goes first, never the window.
    if (FILE* oom = std::fopen("/proc/self/oom_score_adj", "w")) {
        std::fputs("1000", oom);
        std::fclose(oom);
    }
    // Only the channel and the job's files stay open.
    ::syscall(SYS_close_range, first_job_fd + count, ~0u, 0);

    ChannelContext context;
    const sandbox::Report report = sandbox::enter();
    if (!report.error.empty()) {
        std::fprintf(stderr, "vexlo-media: %s\n", report.error.c_str());
        finish(context, failed("Die Videoarbeit lässt sich auf diesem System nicht abschirmen."), report);
    }

    FrameReader reader;
    Frame job;
    std::string error;
    if (read_frame(channel_fd, reader, job, error) != Read::frame || job.header.value("type", "") != "job") return 4;
    context.record = job.header;
    context.input = descriptor(job.header, "input", count);
    context.output = descriptor(job.header, "output", count);
    context.files = named_descriptors(job.header, count);
    const std::string kind = job.header.value("kind", "");
    std::unique_ptr<Work> work = make_work(kind);
    if (!work) finish(context, failed("Unbekannte Art von Videoarbeit: " + kind), report);

    // Frames the parent sends while the job runs; its end (or a bad frame) stops the job.
    std::thread([&context, &reader, &work] {
        Frame frame;
        std::string why;
        while (read_frame(channel_fd, reader, frame, why) == Read::frame) {
            if (frame.header.value("type", "") == "cancel") context.cancel_ = true;
            else work->command(frame);
        }
        context.cancel_ = true;
    }).detach();

    finish(context, work->run(context), report);
}

}  // namespace
}  // namespace vexlo::media

int main(int argc, char** argv) { return vexlo::media::run(argc, argv); }
