#include "export_run.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

namespace vexlo::video_export {

namespace {

// Beyond the stall limit, how long the start waits for the layout at most.
constexpr auto layout_grace = std::chrono::seconds(10);

}  // namespace

Run::Run(const std::string& source, const std::string& folder, const std::string& name, std::int64_t bit_rate,
         std::string& error) {
    const std::string file = std::filesystem::path(source).filename().string();
    lead_ = "Der Export von „" + file + "“ ist abgebrochen";
    const int input = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (input < 0) {
        error = "Das Video „" + file + "“ lässt sich nicht öffnen.";
        return;
    }
    part_ = downloads::PartFile::create(folder, name, error);
    if (!part_) {
        ::close(input);
        return;
    }
    media::Json job{{"type", "job"}, {"kind", "export"}, {"input", 4}, {"output", 5},
                    {"source", file}, {"name", part_->name()}, {"bitRate", bit_rate}};
    process_ = media::Process::start(
        std::move(job), {input, part_->descriptor()},
        {[this](media::Frame& frame) { on_frame(frame); },
         [this](media::Ending ending, const std::string& detail) { on_end(ending, detail); }},
        error);
    ::close(input);  // the child has its own
    if (!process_) {
        part_.reset();
        return;
    }
    std::unique_lock lock(mutex_);
    const bool told = changed_.wait_for(lock, media::stall_limit() + layout_grace,
                                        [this] { return have_layout_ || status_.state != State::running; });
    if (have_layout_) return;
    error = told && !status_.error.empty() ? status_.error : lead_ + ".";
    lock.unlock();
    process_.reset();  // kills and waits for a child that did not answer
}

Run::~Run() {
    process_.reset();  // the child is killed and reaped before its file goes
    part_.reset();
}

void Run::end(State state, std::string error) {
    if (status_.state != State::running) return;
    status_.state = state;
    status_.error = std::move(error);
    status_.waiting = false;
    if (state != State::done) part_.reset();
    changed_.notify_all();
}

void Run::on_frame(media::Frame& frame) {
    const media::Json& h = frame.header;
    const std::string type = h.value("type", "");
    std::unique_lock lock(mutex_);
    if (type == "layout") {
        layout_.width = h.value("width", 0);
        layout_.height = h.value("height", 0);
        layout_.duration = h.value("duration", 0.0);
        layout_.hdr = h.value("hdr", false);
        status_.duration = layout_.duration;
        have_layout_ = layout_.width > 0 && layout_.height > 0;
        if (!have_layout_) end(State::failed, lead_ + ": Das Video hat kein Bild.");
        changed_.notify_all();
    } else if (type == "progress") {
        status_.at = h.value("at", status_.at);
        status_.frames = h.value("frames", status_.frames);
        status_.waiting = false;
    } else if (type == "waiting") {
        status_.waiting = h.value("on", false);
    } else if (type == "result") {
        if (!h.value("ok", false)) {
            end(h.value("cancelled", false) ? State::cancelled : State::failed, h.value("error", std::string(lead_ + ".")));
            return;
        }
        // Written out and named without the lock: the page asks for the status meanwhile.
        std::unique_ptr<downloads::PartFile> part = std::move(part_);
        lock.unlock();
        std::string why;
        const std::uint64_t size = part ? part->size() : 0;
        const std::string saved = part ? part->finish(why) : std::string{};
        part.reset();
        lock.lock();
        if (saved.empty()) {
            end(State::failed, why);
            return;
        }
        status_.name = saved;
        status_.size = size;
        status_.at = h.value("at", status_.at);
        status_.frames = h.value("frames", status_.frames);
        end(State::done);
    }
}

void Run::on_end(media::Ending ending, const std::string& detail) {
    std::lock_guard lock(mutex_);
    if (status_.state != State::running) return;
    if (ending == media::Ending::killed) {
        end(State::cancelled);
        return;
    }
    std::fprintf(stderr, "Export: das Programm für die Videoarbeit endete ohne Ergebnis (%s)\n", detail.c_str());
    end(State::failed, media::ending_text(lead_, ending == media::Ending::exited ? media::Ending::crashed : ending));
    status_.ended = ending == media::Ending::hung ? "hang" : "crash";
}

bool Run::add(const Picture& picture) {
    if (!process_) return false;
    {
        std::lock_guard lock(mutex_);
        if (status_.state != State::running) return false;
    }
    const media::Json header{{"type", "picture"}, {"from", picture.from}, {"to", picture.to}, {"x", picture.x},
                             {"y", picture.y}, {"w", picture.w}, {"h", picture.h}, {"complete", picture.complete}};
    const std::string_view bytes(reinterpret_cast<const char*>(picture.rgba.data()), picture.rgba.size());
    return process_->send(header, bytes);
}

void Run::pictures_done() {
    if (process_) process_->send(media::Json{{"type", "pictures_end"}});
}

void Run::cancel() {
    if (process_) process_->kill();
}

Status Run::status() const {
    std::lock_guard lock(mutex_);
    return status_;
}

}  // namespace vexlo::video_export
