#include "model_job.hpp"

#include <algorithm>
#include <filesystem>

namespace vexlo::model_job {

namespace fs = std::filesystem;
using local_engine::State;

struct Job::Shared {
    mutable std::mutex mutex;
    Status status;
    std::atomic<bool> cancelled{false};

    void set(auto&& change) {
        std::lock_guard lock(mutex);
        change(status);
    }
    void end(State state, std::string error = {}) {
        set([&](Status& s) {
            s.state = state;
            s.error = std::move(error);
        });
    }
};

namespace {

constexpr auto poll = std::chrono::milliseconds(100);

bool make_dir(const std::string& path) {
    std::error_code error;
    fs::create_directories(path, error);
    return !error;
}

void remove_quietly(const std::string& path) {
    std::error_code error;
    fs::remove(path, error);
}

// Runs a conversion to its end, passing on its progress and the user's cancel;
// the engine's model is at `target` afterwards when it returns true.
bool convert(Job::Shared& shared, local_engine::LocalJobs& jobs, local_engine::ConvertRequest request,
             const std::string& target, std::uint64_t total) {
    shared.set([&](Status& s) {
        s.phase = Phase::convert;
        s.done = 0;
        s.total = total;
    });
    std::string error;
    const auto job = jobs.start_convert(request, error);
    if (!job) {
        remove_quietly(request.target);
        shared.end(State::failed, error.empty() ? "Das Modell lässt sich nicht umwandeln." : error);
        return false;
    }
    for (;;) {
        if (shared.cancelled) job->cancel();
        const local_engine::ConvertStatus now = job->status();
        if (now.state == State::running) {
            shared.set([&](Status& s) { s.done = static_cast<std::uint64_t>(std::clamp(now.fraction, 0.0, 1.0) * total); });
            std::this_thread::sleep_for(poll);
            continue;
        }
        if (now.state == State::done) {
            std::error_code moved;
            fs::rename(request.target, target, moved);
            if (!moved) return true;
            error = "Das Modell lässt sich nicht speichern (" + moved.message() + ").";
        }
        remove_quietly(request.target);
        if (now.state == State::cancelled || shared.cancelled) shared.end(State::cancelled);
        else shared.end(State::failed, error.empty() ? (now.error.empty() ? model_source::not_whisper : now.error) : error);
        return false;
    }
}

void fetch_all(Job::Shared& shared, const recognition::CatalogueModel& model, model_store::Store& store,
               const Fetching& fetching, local_engine::LocalJobs& jobs) {
    const std::string target = store.model_file(model.id);
    if (store.installed(model.id)) return shared.end(State::done);
    const std::string dir = store.checkpoint_dir(model.id);
    if (!make_dir(dir)) return shared.end(State::failed, "Der Ordner für die Modelle lässt sich nicht anlegen.");
    std::uint64_t before = 0;  // bytes of the files already done
    for (const recognition::CatalogueFile& file : model.files) {
        const model_fetch::Pin pin{std::string{file.name}, file.bytes, std::string{file.sha256}};
        model_fetch::Request request;
        request.url = recognition::download_url(fetching.hub.endpoint, model, file);
        request.target = dir + "/" + pin.name;
        request.pin = pin;
        request.progress = [&shared, before](std::uint64_t bytes) { shared.set([&](Status& s) { s.done = before + bytes; }); };
        request.cancelled = [&shared] { return shared.cancelled.load(); };
        request.writer = fetching.writer;
        request.retry_pause = fetching.retry_pause;
        const model_fetch::Result got = model_fetch::fetch(fetching.hub, request);
        if (got.fault == model_fetch::Fault::cancelled) return shared.end(State::cancelled);
        if (got.fault != model_fetch::Fault::none) return shared.end(State::failed, got.error);
        before += pin.size;
    }
    local_engine::ConvertRequest request{dir, local_engine::Source::checkpoint, target + ".part", model.matrices};
    if (!convert(shared, jobs, request, target, model.converted_bytes)) return;
    // The engine's model is made: the checkpoint would only take the disk twice.
    std::error_code error;
    fs::remove_all(dir, error);
    shared.end(State::done);
}

void adopt_picked(Job::Shared& shared, const model_source::Picked& picked, recognition::GgmlType matrices,
                  model_store::Store& store, local_engine::LocalJobs& jobs) {
    const std::string target = store.model_file(model_store::custom_id);
    if (!make_dir(fs::path{target}.parent_path().string()))
        return shared.end(State::failed, "Der Ordner für die Modelle lässt sich nicht anlegen.");
    local_engine::ConvertRequest request{picked.path, picked.kind, target + ".part", matrices};
    if (!convert(shared, jobs, request, target, picked.bytes)) return;
    store.set_custom(picked.name);
    shared.end(State::done);
}

}  // namespace

Job::Job() : shared_(std::make_shared<Shared>()) {}

Job::~Job() {
    cancel();
    if (thread_.joinable()) thread_.join();
}

std::shared_ptr<Job> Job::get(const recognition::CatalogueModel& model, std::shared_ptr<model_store::Store> store,
                              Fetching fetching, std::shared_ptr<local_engine::LocalJobs> jobs) {
    std::shared_ptr<Job> job{new Job};
    job->shared_->status.total = recognition::download_bytes(model);
    job->thread_ = std::thread([shared = job->shared_, model, store, fetching = std::move(fetching), jobs] {
        fetch_all(*shared, model, *store, fetching, *jobs);
    });
    return job;
}

std::shared_ptr<Job> Job::adopt(model_source::Picked picked, recognition::GgmlType matrices,
                                std::shared_ptr<model_store::Store> store, std::shared_ptr<local_engine::LocalJobs> jobs) {
    std::shared_ptr<Job> job{new Job};
    job->thread_ = std::thread([shared = job->shared_, picked = std::move(picked), matrices, store, jobs] {
        adopt_picked(*shared, picked, matrices, *store, *jobs);
    });
    return job;
}

Status Job::status() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->status;
}

void Job::cancel() { shared_->cancelled = true; }

}  // namespace vexlo::model_job
