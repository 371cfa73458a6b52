// The "export" kind: the burned-in export (video_export.hpp) on the descriptors it
// was given. It tells the parent the layout first, then its progress as frames are
// written, and when it waits for the page's next subtitle picture.
#include <chrono>
#include <mutex>
#include <thread>

#include "job.hpp"
#include "video_export.hpp"
#include "work_kinds.hpp"

namespace vexlo::media {

namespace {

using namespace video_export;

constexpr auto poll_interval = std::chrono::milliseconds(100);

class ExportWork final : public Work {
public:
    Json run(Context& context) override {
        const Json& r = context.record;
        Settings settings;
        settings.source = r.value("source", std::string{});
        settings.name = r.value("name", std::string{"Export.mp4"});
        settings.bit_rate = r.value("bitRate", std::int64_t{20'000'000});
        settings.source_fd = context.input;
        settings.output_fd = context.output;
        if (settings.source_fd < 0 || settings.output_fd < 0) return failed("Der Export hat keine Dateien bekommen.");
        std::string error;
        auto job = std::make_unique<Job>(settings, error);
        if (!error.empty()) return failed(error);
        const Layout layout = job->layout();
        {
            std::lock_guard lock(mutex_);
            job_ = std::move(job);
            layout_ = layout;
        }
        context.send(Json{{"type", "layout"}, {"width", layout.width}, {"height", layout.height},
                          {"duration", layout.duration}, {"hdr", layout.hdr}});
        std::int64_t frames = -1;
        bool waiting = false;
        for (;;) {
            std::this_thread::sleep_for(poll_interval);
            if (context.cancelled()) job_->cancel();
            const Status s = job_->status();
            if (s.state != State::running) {
                if (s.state == State::done) return Json{{"ok", true}, {"size", s.size}, {"at", s.at}, {"frames", s.frames}};
                if (s.state == State::cancelled) return Json{{"ok", false}, {"cancelled", true}};
                return failed(s.error);
            }
            if (s.frames != frames) {
                frames = s.frames;
                context.progress({{"at", s.at}, {"frames", s.frames}});
            }
            if (s.waiting != waiting) {
                waiting = s.waiting;
                context.waiting(waiting);
            }
        }
    }

    void command(Frame& frame) override {
        Job* job = nullptr;
        Layout layout;
        {
            std::lock_guard lock(mutex_);
            job = job_.get();
            layout = layout_;
        }
        if (!job) return;
        const Json& h = frame.header;
        const std::string type = h.value("type", "");
        if (type == "pictures_end") {
            job->pictures_done();
            return;
        }
        if (type != "picture") return;
        Picture p;
        p.from = h.value("from", 0.0);
        p.to = h.value("to", 0.0);
        p.x = h.value("x", -1), p.y = h.value("y", -1), p.w = h.value("w", -1), p.h = h.value("h", -1);
        p.complete = h.value("complete", true);
        // The window's process checked it; a picture that does not fit the frame is still never blended.
        const bool fits = p.x >= 0 && p.y >= 0 && p.w >= 0 && p.h >= 0 && p.x + p.w <= layout.width &&
                          p.y + p.h <= layout.height && frame.payload.size() == static_cast<std::size_t>(p.w) * p.h * 4;
        if (!fits) return;
        p.rgba.assign(frame.payload.begin(), frame.payload.end());
        // Blocks while the job has enough pictures queued: the socket then fills and the page waits.
        job->add(std::move(p));
    }

private:
    std::mutex mutex_;
    std::unique_ptr<Job> job_;
    Layout layout_;
};

}  // namespace

std::unique_ptr<Work> make_export_work() { return std::make_unique<ExportWork>(); }

}  // namespace vexlo::media
