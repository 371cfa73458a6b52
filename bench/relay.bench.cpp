// The relay's largest answer: 64 MiB from a loopback HTTPS hub, through
// qb_fetch (exchange and Base64 record) and the reply text the bridge sends to
// the page. Prints wall and CPU time of each step and the process's peak
// memory, which here includes the test hub's own copies of the body.
// Run: build/relay-bench
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <ctime>

#include "bridge.hpp"
#include "relay_hub.hpp"

namespace {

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

double peak_mib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB on Linux
}

}  // namespace

int main() {
    using namespace vexlo;
    relay::testing::Hub hub;
    const std::size_t size = hub.config().limits.max_body_bytes;
    std::printf("qb_fetch of a %zu-byte body over loopback HTTPS\n", size);

    const Stamp fetch_start;
    bridge::Reply reply = relay::qb_fetch({{"url", hub.base() + "bytes/" + std::to_string(size)}, {"method", "GET"}},
                                          hub.config());
    if (!reply.ok) {
        std::fprintf(stderr, "qb_fetch failed: %s\n", reply.error.c_str());
        return 1;
    }
    report("qb_fetch", fetch_start);
    const Stamp text_start;
    const std::string text = bridge::encode_reply(1, reply);
    report("reply text", text_start);
    std::printf("  reply:         %zu bytes\n", text.size());
    std::printf("  peak memory:   %.0f MiB\n", peak_mib());
    return 0;
}
