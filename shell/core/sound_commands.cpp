/*
 * Decodes the sound of files the user handed over in a separate process, one Decoding per job, and
 * keeps the samples in a memfd for the page and for other jobs. A request first looks for a
 * running or finished job on the same unchanged file; otherwise a process starts, and its frames
 * and its end move the job from running to done, failed or cancelled. Status calls read that state
 * and put finished samples among the served files. Commands::mutex_ guards the map and each job's
 * own mutex its state; where both are held, mutex_ is taken first.
 */
#include "sound_commands.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

namespace vexlo::sound {

namespace {

// Nanoseconds let two writes within one second give different stamps: 2 s and 5 ns become
// 2000000005.
std::int64_t modified_ns(const struct stat& info) {
    return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
}

}  // namespace

// One job: the file as it was at the start (source, modified, size), the memfd for its samples,
// and the state the callbacks fill in. A caller that copied the shared pointer can go on using it
// after forget_old() took the job off the map.
struct Commands::Decoding {
    using enum JobState;

    std::string source;
    std::string served_name;  // its name among the served files, once done and asked for
    std::int64_t modified = 0;
    std::uint64_t size = 0;
    // Owned here and closed by the destructor; readers get descriptors of their own from open().
    int samples_fd = -1;
    std::string lead;  // "Das Lesen des Tons von „…“ ist abgebrochen"

    mutable std::mutex mutex;
    State state = running;
    double fraction = 0;
    std::uint64_t samples = 0;
    double duration = 0;
    std::string error;
    // "hang" or "crash" when the process ended without a result; empty when the child reported the
    // failure itself.
    std::string ended;
    bool no_sound = false;
    std::shared_ptr<media::Process> process;

    ~Decoding() {
        // The callbacks hold a raw pointer to this object, so the process goes first, while the
        // other members still exist.
        process.reset();
        if (samples_fd >= 0) ::close(samples_fd);
    }

    void on_frame(media::Frame& frame) {
        const media::Json& h = frame.header;
        const std::string type = h.value("type", "");
        std::lock_guard lock(mutex);
        // The first outcome stands: once the state has left running, neither a later frame nor the
        // end of the process changes it.
        if (state != running) return;
        if (type == "progress") {
            fraction = h.value("fraction", fraction);
            samples = h.value("samples", samples);
        } else if (type == "result") {
            if (!h.value("ok", false)) {
                state = failed;
                error = h.value("error", lead + ".");
                no_sound = h.value("noSound", false);
                return;
            }
            // A sample is a 4-byte float, so 16000 reported samples need a memfd of exactly 64000
            // bytes; any other size fails the job.
            const std::uint64_t count = h.value("samples", std::uint64_t{0});
            struct stat info {};
            // What the child says is held against what it wrote.
            if (::fstat(samples_fd, &info) != 0 || static_cast<std::uint64_t>(info.st_size) != count * sizeof(float)) {
                state = failed;
                error = lead + ".";
                return;
            }
            // From here on nobody may change them: readers and later jobs get exactly these.
            ::fcntl(samples_fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
            samples = count;
            duration = h.value("duration", 0.0);
            fraction = 1;
            state = done;
        }
    }

    void on_end(media::Ending ending, const std::string& detail) {
        std::lock_guard lock(mutex);
        if (state != running) return;
        if (ending == media::Ending::killed) {
            state = cancelled;
            return;
        }
        std::fprintf(stderr, "Ton: das Programm für die Videoarbeit endete ohne Ergebnis (%s)\n", detail.c_str());
        state = failed;
        // Even an ordinary exit is a failure here, since no result came before it, so it is worded
        // as a crash.
        error = media::ending_text(lead, ending == media::Ending::exited ? media::Ending::crashed : ending);
        ended = ending == media::Ending::hung ? "hang" : "crash";
    }

    // The samples opened anew, so each reader has its own offset.
    std::optional<Samples> open() const {
        // Takes the job's mutex itself, so callers must not hold it; status() and samples_of()
        // come here with only Commands::mutex_.
        std::lock_guard lock(mutex);
        if (state != done) return std::nullopt;
        // A dup() would share one file offset among the readers; opening through /proc starts at 0
        // and is read-only.
        const int fd = ::open(("/proc/self/fd/" + std::to_string(samples_fd)).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return std::nullopt;
        return Samples{fd, samples * sizeof(float)};
    }
};

Commands::Commands(std::shared_ptr<const chosen_files::Registry> chosen, std::shared_ptr<served_files::Registry> served)
    : chosen_(std::move(chosen)), served_(std::move(served)) {}

Commands::~Commands() = default;

bridge::Reply Commands::decode(const bridge::Json& args) {
    const std::string cmd = "sound_decode";
    const auto file = args.find("file");
    chosen_files::Known known;
    if (const std::string wrong = chosen_files::read_known(file == args.end() ? bridge::Json() : *file, known); !wrong.empty())
        return bridge::failure(cmd + ": das Feld \"" + wrong + "\" fehlt oder hat einen falschen Wert");
    const std::string source = chosen_->find(known);
    if (source.empty()) return bridge::failure("unbekannte Quelle");
    std::string error;
    bool fresh = false;
    const std::string id = start(source, error, fresh);
    if (id.empty()) return bridge::failure(error);
    return bridge::success(bridge::Json{{"id", id}});
}

std::string Commands::start(const std::string& source, std::string& error, bool& fresh) {
    fresh = false;
    struct stat info {};
    if (::stat(source.c_str(), &info) != 0) {
        error = "unbekannte Quelle";
        return {};
    }
    const std::int64_t modified = modified_ns(info);
    {
        std::lock_guard lock(mutex_);
        // The same file, unchanged, decoded or being decoded: no second decoding.
        for (const auto& [id, d] : decodings_) {
            std::lock_guard held(d->mutex);
            // Failed and cancelled jobs do not match, so asking again after one of those starts a
            // new decoding.
            if (d->source == source && d->modified == modified && d->size == static_cast<std::uint64_t>(info.st_size) &&
                (d->state == Decoding::running || d->state == Decoding::done))
                return id;
        }
    }

    auto d = std::make_shared<Decoding>();
    const std::string name = std::filesystem::path(source).filename().string();
    d->source = source;
    d->modified = modified;
    d->size = static_cast<std::uint64_t>(info.st_size);
    d->lead = "Das Lesen des Tons von „" + name + "“ ist abgebrochen";
    // Without MFD_ALLOW_SEALING the seals set in on_frame() would be refused.
    d->samples_fd = ::memfd_create("vexlo-sound", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    const int input = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (d->samples_fd < 0 || input < 0) {
        if (input >= 0) ::close(input);
        error = "Der Ton von „" + name + "“ lässt sich nicht lesen: die Datei lässt sich nicht öffnen.";
        return {};
    }
    // A shared_ptr in the callbacks would close a cycle from job to process to callbacks and back,
    // and the job would not be freed.
    Decoding* raw = d.get();
    d->process = media::Process::start(
        media::Json{{"type", "job"}, {"kind", "sound"}, {"input", 4}, {"output", 5}, {"source", name}},
        {input, d->samples_fd},
        {[raw](media::Frame& frame) { raw->on_frame(frame); },
         [raw](media::Ending ending, const std::string& detail) { raw->on_end(ending, detail); }},
        error);
    ::close(input);
    // The job is not in the map yet, so it ends here and its destructor closes the memfd.
    if (!d->process) return {};
    std::string id;
    {
        std::lock_guard lock(mutex_);
        // The job is entered only once its process is set, so stop() can read that pointer without
        // the job's mutex.
        id = std::to_string(++next_id_);
        decodings_.emplace(id, d);
    }
    forget_old();
    fresh = true;
    return id;
}

std::optional<Commands::Progress> Commands::progress(const std::string& id) const {
    std::shared_ptr<Decoding> d;
    {
        std::lock_guard lock(mutex_);
        const auto found = decodings_.find(id);
        if (found == decodings_.end()) return std::nullopt;
        d = found->second;
    }
    std::lock_guard lock(d->mutex);
    return Progress{d->state, d->fraction, d->error, d->no_sound};
}

void Commands::stop(const std::string& id) {
    std::shared_ptr<Decoding> d;
    {
        std::lock_guard lock(mutex_);
        const auto found = decodings_.find(id);
        if (found == decodings_.end()) return;
        d = found->second;
    }
    // The state changes only when on_end() reports the killed process, so progress() may still say
    // running right after this.
    if (d->process) d->process->kill();
}

void Commands::forget_old() {
    std::shared_ptr<Decoding> gone;  // let go outside the lock
    // Declared after `gone`, so it is released first, and tearing down the job does not hold up
    // other calls.
    std::lock_guard lock(mutex_);
    if (decodings_.size() <= kept) return;
    auto oldest = decodings_.end();
    for (auto it = decodings_.begin(); it != decodings_.end(); ++it) {
        std::lock_guard held(it->second->mutex);
        // Running jobs are passed over, so the map can grow beyond `kept` while more than that
        // many run.
        if (it->second->state == Decoding::running) continue;
        // The map sorts ids as text, with "10" before "9", so age is compared by number.
        if (oldest == decodings_.end() || std::stoul(it->first) < std::stoul(oldest->first)) oldest = it;
    }
    if (oldest == decodings_.end()) return;
    gone = oldest->second;
    decodings_.erase(oldest);
    // The served entry has its own descriptor, which would keep the samples in memory after the
    // job is gone.
    if (!gone->served_name.empty()) served_->forget(gone->served_name);
}

bridge::Reply Commands::status(const bridge::Json& args) {
    bridge::Args in{"sound_status", args};
    const std::string id = in.text("id");
    if (!in.ok()) return bridge::failure(in.error());
    std::shared_ptr<Decoding> d;
    {
        std::lock_guard lock(mutex_);
        const auto found = decodings_.find(id);
        if (found == decodings_.end()) return bridge::failure("sound_status: keine Tondekodierung mit dieser Kennung");
        // open() gives nothing before the job is done, so the name stays empty and a later call
        // tries again. The served Descriptor takes over the new fd and closes it.
        d = found->second;
        // Served from the first time the page asks for finished samples, under a name of their own.
        if (d->served_name.empty())
            if (const auto samples = d->open())
                d->served_name = served_->add({.path = {},
                                               .descriptor = std::make_shared<served_files::Descriptor>(samples->fd),
                                               .mime = "application/octet-stream",
                                               .length = samples->bytes});
    }
    std::lock_guard lock(d->mutex);
    bridge::Json out{{"state", job_state_name(d->state)}, {"fraction", d->fraction}, {"samples", d->samples}};
    if (d->state == Decoding::done) {
        out["duration"] = d->duration;
        out["url"] = std::string(served_files::prefix) + d->served_name;
    }
    if (d->state == Decoding::failed) {
        out["error"] = d->error;
        if (d->no_sound) out["noSound"] = true;
        if (!d->ended.empty()) out["ended"] = d->ended;
    }
    return bridge::success(std::move(out));
}

bridge::Reply Commands::cancel(const bridge::Json& args) {
    bridge::Args in{"sound_cancel", args};
    const std::string id = in.text("id");
    if (!in.ok()) return bridge::failure(in.error());
    // stop() ignores an unknown id, so cancelling a job that was already forgotten still succeeds.
    stop(id);
    return bridge::success();
}

std::optional<Samples> Commands::samples_of(const std::string& source) const {
    struct stat info {};
    if (::stat(source.c_str(), &info) != 0) return std::nullopt;
    std::lock_guard lock(mutex_);
    for (auto it = decodings_.rbegin(); it != decodings_.rend(); ++it) {
        const Decoding& d = *it->second;
        if (d.source != source || d.modified != modified_ns(info) || d.size != static_cast<std::uint64_t>(info.st_size))
            continue;
        // A job that is not done gives no samples, and the search goes on.
        if (auto samples = d.open()) return samples;
    }
    return std::nullopt;
}

std::shared_ptr<Commands> install(bridge::Bridge& bridge, std::shared_ptr<const chosen_files::Registry> chosen,
                                  std::shared_ptr<served_files::Registry> served) {
    // Each handler holds a shared pointer, so the commands outlive the caller's own copy.
    auto commands = std::make_shared<Commands>(std::move(chosen), std::move(served));
    bridge.add_blocking("sound_decode", [commands](const bridge::Json& a) { return commands->decode(a); }, 1);
    bridge.add("sound_status", [commands](const bridge::Json& a) { return commands->status(a); });
    bridge.add("sound_cancel", [commands](const bridge::Json& a) { return commands->cancel(a); });
    return commands;
}

}  // namespace vexlo::sound
