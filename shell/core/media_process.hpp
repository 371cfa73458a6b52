// One job in the media process: the window's process starts `vexlo-media` for it,
// hands it the job record and the descriptors it needs (the file to read, the one
// file to write), and watches it. One fresh child per job: it exits when the job
// ends, so all its memory is given back, and a crash or a hang costs that job only.
//
// The child is watched on a thread of its own, which also starts it: the kernel's
// "die with the parent" is tied to the thread that started a child, and this thread
// lives exactly as long as the child. It reads the child's frames and ends the job as
// hung when nothing came for stall_limit() while the child was not waiting for the page
// (a "waiting" frame says so). Killing is by the child's process id, with SIGKILL.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "media_frames.hpp"

namespace vexlo::media {

// How a child ended.
enum class Ending {
    exited,   // it ended by itself (the job said its last word first, or not)
    crashed,  // a signal ended it (a fault, an abort), or it exited failing without a word
    hung,     // no sign of life within the stall limit: killed
    refused,  // it sent a frame that breaks the protocol: killed
    killed,   // kill() was called (the job was cancelled)
};

struct Events {
    // Each frame the child sends, in order, on the watching thread.
    std::function<void(Frame& frame)> frame;
    // Once, last, on the watching thread; `detail` names a signal or an exit status.
    std::function<void(Ending ending, const std::string& detail)> ended;
};

class Process {
public:
    // Starts the child with `job` as its first frame and `fds` as its descriptors 4, 5, …
    // (the parent keeps its own). Null with `error` (German) when it cannot start.
    static std::shared_ptr<Process> start(Json job, const std::vector<int>& fds, Events events, std::string& error);

    // Kills the child if it still runs and waits for the watching thread.
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // Sends a frame to the child (any thread; blocks while its socket is full). False once it is gone.
    bool send(const Json& header, std::string_view payload = {});
    // Kills the child now; `ended(killed)` follows unless it had already ended.
    void kill();
    pid_t pid() const { return pid_; }

private:
    Process() = default;
    void watch(Events events);
    // Reaps the child; what its status says.
    std::pair<Ending, std::string> reap();

    int socket_ = -1;
    pid_t pid_ = -1;
    std::mutex send_mutex_;
    bool gone_ = false;  // under send_mutex_: nothing more is sent
    std::mutex reap_mutex_;
    bool reaped_ = false;  // under reap_mutex_: the id is no longer the child's
    std::atomic<bool> killed_{false};
    // The clock's count at the child's last sign of life (or the parent's last frame to it).
    std::atomic<std::chrono::steady_clock::rep> last_sign_{0};
    // The child said it waits for the page: the stall limit does not run.
    std::atomic<bool> waiting_{false};
    std::thread watcher_;
};

// The media program: beside the running program first (a build tree, or both in one
// folder), else where the package installs it: <prefix>/libexec/vexlo-subtitle.
std::string program_path();

// How long a child may go without a sign of life: VEXLO_MEDIA_STALL_MS, else 30 s.
std::chrono::milliseconds stall_limit();

// Runs a job to its end and returns its result frame; null with `error` when the child
// ended without one (it crashed, hung or could not start).
std::optional<Json> run_to_result(Json job, const std::vector<int>& fds, std::string& error);

// What the user reads when a child ended a job before its result: `lead` says which
// job on which file ("Der Export von „clip.mp4“ ist abgebrochen"), the rest what
// happened and what to do. Empty for an ending that needs no word (exited, killed).
std::string ending_text(const std::string& lead, Ending ending);

}  // namespace vexlo::media
