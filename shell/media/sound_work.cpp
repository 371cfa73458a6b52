// The "sound" kind: the video's sound decoded to 16 kHz mono float (sound_decode.hpp),
// written as raw float32 samples into the output descriptor (a memfd the window's
// process keeps), with its progress as it goes.
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "job.hpp"
#include "sound_decode.hpp"
#include "work_kinds.hpp"

namespace vexlo::media {

namespace {

constexpr auto progress_interval = std::chrono::milliseconds(200);

// Writes the whole block or returns false. write() may take less than asked: of 1000 samples (4000
// bytes) it might take 1500, and the loop goes on with the remaining 2500.
bool write_all(int fd, const float* samples, std::size_t count) {
    const char* bytes = reinterpret_cast<const char*>(samples);
    std::size_t size = count * sizeof(float);
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        // Zero counts as failure too; otherwise the loop could spin without getting anywhere.
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

class SoundWork final : public Work {
public:
    Json run(Context& context) override {
        if (context.input < 0 || context.output < 0) return failed("Das Lesen des Tons hat keine Dateien bekommen.");
        auto shown = std::chrono::steady_clock::now();
        // Both callbacks run against this frame's locals by reference. The first returns false on
        // a cancel as well as on a failed write, so the cancel flag is looked at once per block of
        // samples.
        const auto result = sound_decode::decode(
            context.record.value("source", std::string{}), context.input,
            [&](const float* samples, std::size_t count) { return !context.cancelled() && write_all(context.output, samples, count); },
            [&](double fraction, std::uint64_t samples) {
                const auto now = std::chrono::steady_clock::now();
                // Reports that come too early are dropped, not queued: at 150, 210 and 350 ms only
                // the one at 210 is sent, and the next can go from 410 on.
                if (now - shown < progress_interval) return;
                shown = now;
                context.progress({{"fraction", fraction}, {"samples", samples}});
            });
        if (!result.error.empty()) {
            Json out = failed(result.error);
            // Set only next to an error text, so the parent can tell a video without sound from
            // other failures.
            if (result.no_sound) out["noSound"] = true;
            return out;
        }
        return Json{{"ok", true}, {"samples", result.samples}, {"duration", result.duration}};
    }
};

}  // namespace

std::unique_ptr<Work> make_sound_work() { return std::make_unique<SoundWork>(); }

}  // namespace vexlo::media
