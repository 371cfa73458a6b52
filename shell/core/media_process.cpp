/*
 * Runs the media program as a child process and watches it until it has ended. Process::start
 * makes a socket pair and a thread that spawns the child, sends it the job and then reads its
 * frames, handing each to the caller's callback. The same thread measures silence, kills a child
 * that stalls or sends a bad frame, reaps it and reports the ending last. Callers may send or kill
 * from other threads: send_mutex_ orders writes against the shutdown of the socket, and
 * reap_mutex_ guards the flag that says the pid is spent. run_to_result wraps all this in one
 * blocking call.
 */
#include "media_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <system_error>

#include "app.hpp"

// Where the package puts the media program, from the folder of the app's program.
#ifndef VEXLO_LIBEXEC_FROM_BIN
#define VEXLO_LIBEXEC_FROM_BIN "../libexec/vexlo-subtitle"
#endif

namespace vexlo::media {

namespace {

constexpr const char* program_name = "vexlo-media";
constexpr auto default_stall = std::chrono::seconds(30);
// How often the watching thread looks at the clock while the child is quiet.
constexpr int watch_tick_ms = 200;
// How long a child that closed its end gets to exit before it is killed.
constexpr auto exit_grace = std::chrono::seconds(5);
// Descriptors are moved up here before they are given their numbers in the child,
// so that none of them already sits on a number another one is given.
constexpr int parking_fd = 100;
constexpr int first_job_fd = 4;

using Clock = std::chrono::steady_clock;

std::string errno_text(int code) { return std::generic_category().message(code); }

std::string describe(int status) {
    if (WIFSIGNALED(status)) {
        // The name comes without its prefix, "SEGV" for instance, and is null for a number without
        // a name.
        const char* name = sigabbrev_np(WTERMSIG(status));
        return name ? std::string("SIG") + name : "signal " + std::to_string(WTERMSIG(status));
    }
    return "exit " + std::to_string(WEXITSTATUS(status));
}

// Starts the program with the socket as descriptor 3 and `fds` as 4, 5, …; its pid, or -1.
pid_t spawn(const std::string& program, int socket, const std::vector<int>& fds, std::string& error) {
    std::vector<int> parked;
    const auto park = [&parked](int fd) {
        // The copies are close-on-exec, so the child keeps only the duplicates that dup2 makes
        // below, which do not inherit that flag. The socket is parked first and so becomes 3; with
        // two job descriptors those become 4 and 5, and everything from 6 up is closed where
        // closefrom is available.
        const int high = ::fcntl(fd, F_DUPFD_CLOEXEC, parking_fd);
        if (high >= 0) parked.push_back(high);
        return high >= 0;
    };
    bool ok = park(socket);
    for (const int fd : fds) ok = ok && park(fd);
    pid_t pid = -1;
    if (ok) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        for (std::size_t i = 0; i < parked.size(); ++i)
            posix_spawn_file_actions_adddup2(&actions, parked[i], 3 + static_cast<int>(i));
#if defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 34)
        // Whatever another thread opened without O_CLOEXEC meanwhile stays behind.
        posix_spawn_file_actions_addclosefrom_np(&actions, first_job_fd + static_cast<int>(fds.size()));
#endif
        const std::string parent = std::to_string(::getpid());
        const std::string count = std::to_string(fds.size());
        const char* argv[] = {program.c_str(), "--parent", parent.c_str(), "--descriptors", count.c_str(), nullptr};
        // A clean environment: the child needs none of the app's settings, and none of its secrets.
        const char* envp[] = {nullptr};
        // posix_spawn returns its error code directly instead of setting errno.
        const int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, const_cast<char* const*>(argv),
                                       const_cast<char* const*>(envp));
        posix_spawn_file_actions_destroy(&actions);
        if (failed) {
            error = errno_text(failed);
            pid = -1;
        }
    } else {
        error = errno_text(errno);
    }
    // Only the parked copies are closed; the caller still owns `socket` and `fds`.
    for (const int fd : parked) ::close(fd);
    return pid;
}

}  // namespace

std::string program_path() {
    std::error_code failed;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", failed);
    if (failed) return {};
    // A program beside the app wins over the installed one. With the default folder, an app in
    // /usr/bin looks in /usr/bin first, then in /usr/libexec/vexlo-subtitle.
    for (const auto& candidate : {self.parent_path() / program_name,
                                  (self.parent_path() / VEXLO_LIBEXEC_FROM_BIN / program_name).lexically_normal()})
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    return {};
}

std::chrono::milliseconds stall_limit() {
    if (const auto value = app::process_env("VEXLO_MEDIA_STALL_MS")) {
        char* end = nullptr;
        const long ms = std::strtol(value->c_str(), &end, 10);
        // The whole value must be a positive number: "5000" gives five seconds, while "5s", "0" or
        // an empty value keeps the default of 30 seconds.
        if (end && *end == '\0' && ms > 0) return std::chrono::milliseconds(ms);
    }
    return default_stall;
}

std::string ending_text(const std::string& lead, Ending ending) {
    // Whole seconds are shown, at least 1: a limit of 1500 ms reads as 1, and so does one of 200
    // ms.
    const long seconds = std::max<long>(1, static_cast<long>(stall_limit().count() / 1000));
    switch (ending) {
    case Ending::crashed:
    case Ending::refused:
        return lead + ": Das Programm für die Videoarbeit ist abgestürzt. Vielleicht ist die Datei beschädigt. "
                      "Bitte das Video neu speichern (zum Beispiel als MP4 mit H.264 und AAC) und noch einmal versuchen.";
    case Ending::hung:
        return lead + ": Das Programm für die Videoarbeit kam " + std::to_string(seconds) +
               " Sekunden lang nicht weiter und wurde beendet. Bitte noch einmal versuchen; bleibt es wieder stehen, "
               "das Video neu speichern (zum Beispiel als MP4 mit H.264 und AAC).";
    case Ending::exited:
    case Ending::killed: break;
    }
    return {};
}

std::optional<Json> run_to_result(Json job, const std::vector<int>& fds, std::string& error) {
    struct Outcome {
        std::mutex mutex;
        std::optional<Json> result;
        std::string error;
        std::promise<void> ended;
    };
    // Both callbacks share ownership of the outcome, so it lives as long as either side may still
    // touch it.
    auto outcome = std::make_shared<Outcome>();
    auto ended = outcome->ended.get_future();
    auto process = Process::start(
        std::move(job), fds,
        {[outcome](Frame& frame) {
             std::lock_guard lock(outcome->mutex);
             // Frames of other types are dropped here, and a later result replaces an earlier one.
             // Moving the header out is fine because take assigns a new one for the next frame.
             if (frame.header.value("type", "") == "result") outcome->result = std::move(frame.header);
         },
         [outcome](Ending ending, const std::string& detail) {
             std::lock_guard lock(outcome->mutex);
             // A result that arrived counts even if the child ended badly afterwards.
             if (!outcome->result) outcome->error = ending_text("Die Videoarbeit ist abgebrochen", ending) + " (" + detail + ")";
             outcome->ended.set_value();
         }},
        error);
    if (!process) return std::nullopt;
    ended.wait();  // bounded: the watching thread ends a child that stalls
    std::lock_guard lock(outcome->mutex);
    if (!outcome->result) error = outcome->error;
    return outcome->result;
}

std::shared_ptr<Process> Process::start(Json job, const std::vector<int>& fds, Events events, std::string& error) {
    const std::string program = program_path();
    if (program.empty()) {
        error = "Das Programm für die Videoarbeit (vexlo-media) fehlt. Bitte Vexlo Subtitle neu installieren.";
        return nullptr;
    }
    int pair[2];
    // Close-on-exec keeps both ends out of other programs the app starts; the media child gets its
    // end through the dup2 in spawn.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        error = "Das Programm für die Videoarbeit lässt sich nicht starten (" + errno_text(errno) + ").";
        return nullptr;
    }
    std::shared_ptr<Process> process(new Process);
    process->socket_ = pair[0];
    std::promise<std::string> started;
    auto spawned = started.get_future();
    // The thread gets a plain pointer on purpose: a shared one would keep the Process alive, and
    // its destructor, which kills the child, could not run while the child works.
    Process* self = process.get();
    process->watcher_ = std::thread([self, program, child_end = pair[1], fds, job = std::move(job),
                                     events = std::move(events), started = std::move(started)]() mutable {
        std::string why;
        // The parent's copy of the child's end is closed right after the spawn. If it stayed open,
        // the read in watch would not see the end of the stream when the child exits.
        self->pid_ = spawn(program, child_end, fds, why);
        ::close(child_end);
        if (self->pid_ < 0) {
            self->gone_ = true;
            started.set_value("Das Programm für die Videoarbeit lässt sich nicht starten (" + why + ").");
            return;
        }
        // Setting the promise also makes pid_ visible to the thread waiting in start, so it can
        // call kill as soon as start returns.
        started.set_value({});
        // If the job cannot be delivered the child is killed, but watch still runs, because it
        // reaps the child and reports the ending.
        if (!self->send(job)) {
            self->kill();
        }
        self->watch(std::move(events));
    });
    error = spawned.get();
    if (!error.empty()) return nullptr;  // the destructor joins the thread, which has ended
    return process;
}

Process::~Process() {
    // Killing first keeps the join short; otherwise it would wait until the child finished its job
    // or stalled.
    kill();
    if (watcher_.joinable()) {
        // A thread that joins itself gets a std::system_error, so the watching thread is detached
        // when the destructor runs on it.
        if (watcher_.get_id() == std::this_thread::get_id()) watcher_.detach();
        else watcher_.join();
    }
    if (socket_ >= 0) ::close(socket_);
}

bool Process::send(const Json& header, std::string_view payload) {
    std::lock_guard lock(send_mutex_);
    // gone_ is read under the same lock under which watch sets it, so no write starts once the
    // socket has been shut down.
    if (gone_) return false;
    // Whatever the child waited for has come: from now on it owes a sign of life.
    waiting_ = false;
    last_sign_ = Clock::now().time_since_epoch().count();
    std::string error;
    return write_frame(socket_, header, payload, error);
}

// Does nothing before a successful spawn. The check for a positive pid matters because kill treats
// 0 and -1 as whole groups of processes.
void Process::kill() {
    std::lock_guard lock(reap_mutex_);
    // A reaped child's id may already be another process's.
    if (reaped_ || pid_ <= 0) return;
    // Set before the signal goes out, so when the socket closes because of it, watch already finds
    // the flag.
    killed_ = true;
    ::kill(pid_, SIGKILL);
}

std::pair<Ending, std::string> Process::reap() {
    int status = 0;
    const auto limit = Clock::now() + exit_grace;
    pid_t got = 0;
    // Looks every 10 ms for up to five seconds, so a child that closed its socket can still exit
    // by itself. One that takes longer is killed here without setting killed_, so its status reads
    // as a crash with detail SIGKILL.
    while ((got = ::waitpid(pid_, &status, WNOHANG)) == 0 && Clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (got == 0) {
        ::kill(pid_, SIGKILL);
        got = ::waitpid(pid_, &status, 0);
    }
    {
        std::lock_guard lock(reap_mutex_);
        reaped_ = true;
    }
    if (got < 0) return {Ending::crashed, errno_text(errno)};
    const bool clean = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return {clean ? Ending::exited : Ending::crashed, describe(status)};
}

void Process::watch(Events events) {
    FrameReader reader;
    Frame frame;
    last_sign_ = Clock::now().time_since_epoch().count();
    const auto limit = stall_limit();
    Ending verdict = Ending::exited;
    bool decided = false;
    char chunk[1 << 16];
    while (!decided) {
        pollfd ready{socket_, POLLIN, 0};
        // The timeout brings the loop round to the kill and stall checks without any data, so a
        // hang is noticed about 200 ms after the limit at the latest while no callback is running.
        const int polled = ::poll(&ready, 1, watch_tick_ms);
        if (polled > 0) {
            const ssize_t n = ::read(socket_, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            // Bytes of an unfinished frame are ignored at this point; the exit status decides how
            // the ending is reported.
            if (n <= 0) break;  // the child closed its end: it is ending
            reader.feed(chunk, static_cast<std::size_t>(n));
            std::string error;
            // One read can complete several frames, so they are taken until the reader asks for
            // more.
            for (Read got; (got = reader.take(frame, error)) != Read::more;) {
                if (got == Read::bad) {
                    std::fprintf(stderr, "vexlo-media %d: %s\n", pid_, error.c_str());
                    verdict = Ending::refused;
                    // The verdict is fixed before kill() sets killed_; otherwise the check after
                    // the loop over frames would turn a refusal into a plain kill.
                    decided = true;
                    kill();
                    break;
                }
                last_sign_ = Clock::now().time_since_epoch().count();
                // Read before the callback, which may move the header away, as the one in
                // run_to_result does. While the child reports that it waits, the stall limit is
                // suspended, until its next frame says otherwise or send() hands it something.
                waiting_ = frame.header.value("type", "") == "waiting" && frame.header.value("on", false);
                // The callback runs on this thread, and the time it takes counts as silence of the
                // child, so it has to be short.
                if (events.frame) events.frame(frame);
            }
        }
        if (killed_ && !decided) {
            verdict = Ending::killed;
            decided = true;
        }
        // last_sign_ holds raw steady-clock ticks, because send() updates it from other threads;
        // here they become a duration again.
        const auto quiet = Clock::now().time_since_epoch() - Clock::duration(last_sign_.load());
        if (!decided && !waiting_ && quiet > limit) {
            verdict = Ending::hung;
            decided = true;
            kill();
        }
    }
    {
        // On each way out of the loop the child has been killed or has closed its end, so a send()
        // blocked on a full socket fails and lets go of this lock.
        std::lock_guard lock(send_mutex_);
        gone_ = true;
        ::shutdown(socket_, SHUT_RDWR);
    }
    auto [ending, detail] = reap();
    // A verdict reached in the loop outranks the exit status: a child killed for stalling would
    // otherwise count as crashed by SIGKILL.
    if (decided) ending = verdict;
    // After a kill the closed socket may end the loop before killed_ is checked there. The status
    // then says SIGKILL, and this line reports it as a kill instead of a crash.
    if (killed_ && ending == Ending::crashed && !decided) ending = Ending::killed;
    if (events.ended) events.ended(ending, detail);
}

}  // namespace vexlo::media
