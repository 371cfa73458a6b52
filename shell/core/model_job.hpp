// Getting one model ready on this machine, on a thread of its own: the
// catalogue's files fetched into the store (download), then the engine's model
// made from them by the local jobs (convert); or a model the user picked made
// into the engine's model. The engine's model grows as "model.bin.part" and
// takes its name only when the conversion is done; a failed or cancelled job
// leaves no partial file behind.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "local_engine.hpp"
#include "catalogue.hpp"
#include "model_fetch.hpp"
#include "model_source.hpp"
#include "model_store.hpp"

namespace vexlo::model_job {

enum class Phase { download, convert };

struct Status {
    local_engine::State state = local_engine::State::running;
    Phase phase = Phase::download;
    std::uint64_t done = 0;  // bytes of the phase's work
    std::uint64_t total = 0;
    std::string error;  // when failed
};

// How the fetches are made (tests shorten the pauses and fill the disk).
struct Fetching {
    model_fetch::Hub hub;
    model_fetch::Writer writer = model_fetch::write_all;
    std::chrono::milliseconds retry_pause{1000};
};

class Job {
public:
    // Fetches and converts a catalogue model; a model already installed is done at once.
    static std::shared_ptr<Job> get(const recognition::CatalogueModel& model, std::shared_ptr<model_store::Store> store,
                                    Fetching fetching, std::shared_ptr<local_engine::LocalJobs> jobs);
    // Makes the engine's model of what the user picked (a checkpoint's matrices
    // in `matrices`); it becomes the custom model.
    static std::shared_ptr<Job> adopt(model_source::Picked picked, recognition::GgmlType matrices, std::shared_ptr<model_store::Store> store,
                                      std::shared_ptr<local_engine::LocalJobs> jobs);

    // Cancels and waits for the thread.
    ~Job();
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;

    Status status() const;
    void cancel();

    struct Shared;

private:
    Job();
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

}  // namespace vexlo::model_job
