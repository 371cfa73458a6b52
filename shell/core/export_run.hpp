// One burned-in export as the window's process sees it: the job itself runs in the
// media process (shell/media, the "export" kind), on the source opened here read-only
// and the partial file made here in the Downloads folder. This side forwards the
// page's pictures, follows the progress, names the file when the job is done, and
// removes it when the job fails, is cancelled (the child is killed at once), crashes
// or hangs; then the status says in German what happened to which file.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "media_process.hpp"
#include "part_file.hpp"
#include "video_export_types.hpp"

namespace vexlo::video_export {

class Run {
public:
    // Starts the job and waits for its layout; `error` is set (German) when it cannot run.
    Run(const std::string& source, const std::string& folder, const std::string& name, std::int64_t bit_rate,
        std::string& error);
    // Kills a job still running; its file goes.
    ~Run();
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    const Layout& layout() const { return layout_; }
    // Hands a picture to the job; blocks while it has enough. False once the job has ended.
    bool add(const Picture& picture);
    void pictures_done();
    void cancel();
    Status status() const;

private:
    void on_frame(media::Frame& frame);
    void on_end(media::Ending ending, const std::string& detail);
    // Under mutex_: the job's last word; the file goes unless it was done.
    void end(State state, std::string error = {});

    std::string lead_;  // "Der Export von „…“ ist abgebrochen"
    Layout layout_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool have_layout_ = false;
    Status status_;
    std::unique_ptr<downloads::PartFile> part_;
    std::shared_ptr<media::Process> process_;
};

}  // namespace vexlo::video_export
