// The bridge commands of the local engine. The page names a video by what it
// knows of it and a model by its id; it never names a path.
//   local_models {} → {models: [{id, label, bytes, download, installed, speed}], custom: {name, bytes}|null, threads}
//       bytes: the engine's model on disk (expected size until installed); download: bytes fetched to make it;
//       speed: seconds of work per second of sound measured here, null before a run measured it
//   local_model_get {id} → {job}            fetch and convert a catalogue model (done at once when installed)
//   local_model_pick {} → {job} | null      the user picks a folder with a model (null: the chooser was closed)
//   local_model_status {job} → {state, phase, done, total, error?}   state: running|done|failed|cancelled,
//       phase: download|convert
//   local_model_cancel {job} → null
//   local_recognise {file: {name, size, modified?}, model, language, prompt} → {job}
//       model: a catalogue id or "custom"; language: "de" … or null for detection
//   local_recognise_status {job} → {state, fraction, words?: [{w, s, e}], error?}
//   local_recognise_cancel {job} → null
// An ended job's status is given once; its id is then forgotten.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bridge.hpp"
#include "chosen_files.hpp"
#include "local_engine.hpp"
#include "catalogue.hpp"
#include "model_job.hpp"
#include "model_store.hpp"

namespace vexlo::local_engine {

struct Setup {
    std::shared_ptr<LocalJobs> jobs;
    std::shared_ptr<const chosen_files::Registry> chosen;
    std::string models_folder;
    model_job::Fetching fetching;
    // Asks the user for a folder; blocks the calling worker until they answer (none: closed).
    std::function<std::optional<std::string>()> choose_folder;
    int threads = 1;
    // The models offered for download.
    std::span<const recognition::CatalogueModel> catalogue = recognition::catalogue();
    // The weight matrices a checkpoint folder the user picked is converted into.
    recognition::GgmlType picked_matrices = recognition::GgmlType::F16;
};

class Commands {
public:
    explicit Commands(Setup setup);

    bridge::Reply models(const bridge::Json& args);
    bridge::Reply model_get(const bridge::Json& args);
    bridge::Reply model_pick(const bridge::Json& args);
    bridge::Reply model_status(const bridge::Json& args);
    bridge::Reply model_cancel(const bridge::Json& args);
    bridge::Reply recognise(const bridge::Json& args);
    bridge::Reply recognise_status(const bridge::Json& args);
    bridge::Reply recognise_cancel(const bridge::Json& args);
    // Ends every job (the page that follows them is gone).
    void cancel_all();

private:
    struct Run {
        std::shared_ptr<RecogniseJob> job;
        std::string model;
        std::chrono::steady_clock::time_point started;
    };
    struct Getting {
        std::shared_ptr<model_job::Job> job;
        std::string model;  // the catalogue id, or empty for a pick
    };

    const recognition::CatalogueModel* find(std::string_view id) const;
    std::string add_model_job(std::shared_ptr<model_job::Job> job, std::string model);

    Setup setup_;
    std::shared_ptr<model_store::Store> store_;
    std::mutex mutex_;
    std::map<std::string, Getting> getting_;
    std::map<std::string, Run> runs_;
    unsigned long next_id_ = 0;
};

// The threads a run uses: one on every processor the app may use but one, which
// is left to the window. Whisper's threads meet at a barrier after every step, so
// one of them pushed aside by the window's painting holds all the others up: tiny
// on the 10-minute talk took 18 s on 15 threads and 75 s with two busy programs
// beside it, 18 s on 13 threads with the same two.
int threads_for(unsigned cores);

// The processors this process may run on (its affinity: taskset and container limits count).
unsigned usable_processors();

// Registers the commands on `bridge`.
std::shared_ptr<Commands> install(bridge::Bridge& bridge, Setup setup);

}  // namespace vexlo::local_engine
