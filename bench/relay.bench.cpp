// The relay's largest answer: 64 MiB from a loopback HTTPS hub, through
// qb_fetch (exchange and Base64 record) and the reply text the bridge sends to
// the page. The hub runs in a process of its own, so the peak memory printed
// is the relay's alone. Beside it, the curl command fetching the same body.
// Run: build/relay-bench
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>

#include "bridge.hpp"
#include "relay_hub.hpp"

namespace {

using vexlo::relay::testing::Pki;

struct Stamp {
    std::chrono::steady_clock::time_point wall = std::chrono::steady_clock::now();
    std::clock_t cpu = std::clock();
};

void report(const char* step, const Stamp& since) {
    const Stamp now;
    std::printf("  %-14s %6.2f s wall, %6.2f s CPU\n", step,
                std::chrono::duration<double>(now.wall - since.wall).count(),
                static_cast<double>(now.cpu - since.cpu) / CLOCKS_PER_SEC);
}

double mib(long kib) { return static_cast<double>(kib) / 1024.0; }  // ru_maxrss is in KiB on Linux

double peak_mib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return mib(usage.ru_maxrss);
}

// Starts the hub in a child process; returns its pid and writes its base address.
pid_t start_hub(std::string& base) {
    int channel[2];
    if (pipe(channel) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(channel[0]);
        vexlo::relay::testing::Hub hub;
        const std::string address = hub.base();
        if (write(channel[1], address.data(), address.size()) < 0) _exit(1);
        close(channel[1]);
        for (int second = 0; second < 600 && getppid() != 1; ++second) sleep(1);  // ended by the parent, or by itself
        _exit(0);
    }
    close(channel[1]);
    pollfd ready{channel[0], POLLIN, 0};
    char text[256] = {};
    if (pid > 0 && poll(&ready, 1, 30000) == 1) base.assign(text, std::max<ssize_t>(0, read(channel[0], text, sizeof text)));
    close(channel[0]);
    return pid;
}

// Runs the curl command on `url` into /dev/null, at most 120 s; prints its time and peak memory.
void run_curl(const std::string& url) {
    const std::string ca = (Pki::get().dir / "test-ca.pem").string();
    const Stamp start;
    const pid_t pid = fork();
    if (pid == 0) {
        execlp("curl", "curl", "-s", "-o", "/dev/null", "--max-time", "120", "--cacert", ca.c_str(), url.c_str(),
               static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::printf("curl: not run (is the curl command installed?)\n");
        return;
    }
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    std::printf("curl -o /dev/null, a %zu-byte body over loopback HTTPS:\n", vexlo::relay::Limits{}.max_body_bytes);
    std::printf("  %-14s %6.2f s wall, %6.2f s CPU\n", "transfer",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start.wall).count(),
                seconds(usage.ru_utime) + seconds(usage.ru_stime));
    std::printf("  peak memory:   %.0f MiB\n", mib(usage.ru_maxrss));
}

}  // namespace

int main() {
    using namespace vexlo;
    Pki::get();  // the certificates exist before the hub's process starts
    std::string base;
    const pid_t hub = start_hub(base);
    if (hub <= 0 || base.empty()) {
        std::fprintf(stderr, "the hub did not start\n");
        if (hub > 0) kill(hub, SIGTERM), waitpid(hub, nullptr, 0);
        return 1;
    }
    const relay::Config config{.hub_base = base, .ca_bundle = Pki::get().ca_pem, .limits = {}, .timeouts = {}};
    const std::size_t size = config.limits.max_body_bytes;
    const std::string url = base + "bytes/" + std::to_string(size);
    // First, while this process is still small: a child's peak memory counts what it shared with its parent.
    run_curl(url);
    std::printf("qb_fetch of a %zu-byte body over loopback HTTPS\n", size);

    const Stamp fetch_start;
    bridge::Reply reply = relay::qb_fetch({{"url", url}, {"method", "GET"}}, config);
    int status = 0;
    if (reply.ok) {
        report("qb_fetch", fetch_start);
        std::printf("  peak memory:   %.0f MiB\n", peak_mib());
        const Stamp text_start;
        const std::string text = bridge::encode_reply(1, std::move(reply));
        report("reply text", text_start);
        std::printf("  reply:         %zu bytes\n", text.size());
        std::printf("  peak memory:   %.0f MiB (aim: at most twice the body plus its Base64 text, %.0f MiB)\n",
                    peak_mib(), (2.0 * size + (size + 2) / 3 * 4) / (1 << 20));
    } else {
        std::fprintf(stderr, "qb_fetch failed: %s\n", reply.error.c_str());
        status = 1;
    }
    kill(hub, SIGTERM);
    waitpid(hub, nullptr, 0);
    return status;
}
