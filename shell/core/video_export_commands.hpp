// The bridge commands of the native burned-in export (video_export.hpp), which runs in
// the media process (export_run.hpp):
//   video_export_start  {file: {name, size, modified?}, name, bitRate}
//                       → {id, width, height, duration, hdr}   the file is one the user handed over
//   video_export_picture {id, from, to, x, y, w, h, data, more?}
//                       → null   data: Base64 RGBA; waits while enough are queued

//   video_export_pictures_end {id}                          → null   no more pictures come
//   video_export_status {id} → {state, at, duration, frames, name?, size?, error?, ended?}
//                       ended: "crash" or "hang" when the media process died or stalled; the
//                       error is then the whole message for the user
//   video_export_cancel {id}                                → null
// A picture too large for one message is sent in bands of rows, each but the last with `more`.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "bridge.hpp"
#include "chosen_files.hpp"
#include "export_run.hpp"

namespace vexlo::video_export {

class Commands {
public:
    Commands(std::shared_ptr<const chosen_files::Registry> chosen, std::function<std::string()> folder);

    bridge::Reply start(const bridge::Json& args);
    bridge::Reply picture(const bridge::Json& args);
    bridge::Reply pictures_end(const bridge::Json& args);
    bridge::Reply status(const bridge::Json& args);
    bridge::Reply cancel(const bridge::Json& args);
    // Ends every export (the page that drove them is gone); their files go too.
    void cancel_all();

    // Exports that may run at once.
    static constexpr std::size_t max_jobs = 2;

private:
    std::shared_ptr<Run> find(const std::string& id);

    std::shared_ptr<const chosen_files::Registry> chosen_;
    std::function<std::string()> folder_;
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<Run>> jobs_;
    unsigned long next_id_ = 0;
};

// Registers the commands on `bridge`; the returned object outlives no bridge call it serves.
std::shared_ptr<Commands> install(bridge::Bridge& bridge, std::shared_ptr<const chosen_files::Registry> chosen,
                                  std::function<std::string()> folder);

}  // namespace vexlo::video_export
