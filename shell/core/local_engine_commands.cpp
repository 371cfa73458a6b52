#include "local_engine_commands.hpp"

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <thread>

#include "model_source.hpp"

namespace vexlo::local_engine {
namespace {

using bridge::Json;

// Longer prompts are cut: the engine reads only a couple of hundred tokens of it.
constexpr std::size_t max_prompt = 2000;

bool language_code(const std::string& code) {
    return code.size() >= 2 && code.size() <= 3 && std::all_of(code.begin(), code.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

Json speed_json(const std::optional<model_store::Speed>& speed) {
    return speed ? Json(speed->speed) : Json(nullptr);
}

// Cuts at a character boundary of UTF-8.
std::string cut(std::string text, std::size_t limit) {
    if (text.size() <= limit) return text;
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    return text;
}

constexpr const char* unknown_job = "Dieser Auftrag ist nicht mehr bekannt. Bitte noch einmal starten.";

}  // namespace

int threads_for(unsigned cores) { return std::max(1, static_cast<int>(cores) - 1); }

unsigned usable_processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return static_cast<unsigned>(CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

Commands::Commands(Setup setup)
    : setup_(std::move(setup)), store_(std::make_shared<model_store::Store>(setup_.models_folder)) {}

const recognition::CatalogueModel* Commands::find(std::string_view id) const {
    for (const recognition::CatalogueModel& model : setup_.catalogue)
        if (model.id == id) return &model;
    return nullptr;
}

std::string Commands::add_model_job(std::shared_ptr<model_job::Job> job, std::string model) {
    std::lock_guard lock(mutex_);
    const std::string id = std::to_string(++next_id_);
    getting_.emplace(id, Getting{std::move(job), std::move(model)});
    return id;
}

bridge::Reply Commands::models(const Json&) {
    Json list = Json::array();
    for (const recognition::CatalogueModel& model : setup_.catalogue) {
        const auto on_disk = store_->installed(model.id);
        list.push_back({{"id", model.id},
                        {"label", model.label},
                        {"bytes", on_disk.value_or(model.converted_bytes)},
                        {"download", recognition::download_bytes(model)},
                        {"installed", on_disk.has_value()},
                        {"speed", speed_json(store_->speed(model.id))}});
    }
    Json custom = nullptr;
    if (const auto picked = store_->custom())
        custom = {{"name", picked->name}, {"bytes", picked->bytes}, {"speed", speed_json(store_->speed(model_store::custom_id))}};
    return bridge::success(Json{{"models", std::move(list)}, {"custom", std::move(custom)}, {"threads", setup_.threads}});
}

bridge::Reply Commands::model_get(const Json& args) {
    bridge::Args in{"local_model_get", args};
    const std::string id = in.text("id");
    if (!in.ok()) return bridge::failure(in.error());
    const recognition::CatalogueModel* model = find(id);
    if (!model) return bridge::failure("Dieses Modell gibt es nicht. Bitte eines aus der Liste wählen.");
    {
        // Asked again while it is coming: the same job.
        std::lock_guard lock(mutex_);
        for (const auto& [job, getting] : getting_)
            if (getting.model == id && getting.job->status().state == State::running) return bridge::success(Json{{"job", job}});
    }
    return bridge::success(Json{{"job", add_model_job(model_job::Job::get(*model, store_, setup_.fetching, setup_.jobs), id)}});
}

bridge::Reply Commands::model_pick(const Json&) {
    if (!setup_.choose_folder) return bridge::failure("Hier lässt sich kein Ordner wählen.");
    const std::optional<std::string> folder = setup_.choose_folder();
    if (!folder) return bridge::success();
    model_source::Picked picked;
    std::string error;
    if (!model_source::resolve(*folder, picked, error)) return bridge::failure(error);
    return bridge::success(
        Json{{"job", add_model_job(model_job::Job::adopt(std::move(picked), setup_.picked_matrices, store_, setup_.jobs), {})}});
}

bridge::Reply Commands::model_status(const Json& args) {
    bridge::Args in{"local_model_status", args};
    const std::string id = in.text("job");
    if (!in.ok()) return bridge::failure(in.error());
    std::shared_ptr<model_job::Job> job;
    {
        std::lock_guard lock(mutex_);
        const auto found = getting_.find(id);
        if (found == getting_.end()) return bridge::failure(unknown_job);
        job = found->second.job;
    }
    const model_job::Status s = job->status();
    Json out{{"state", job_state_name(s.state)},
             {"phase", s.phase == model_job::Phase::download ? "download" : "convert"},
             {"done", s.done},
             {"total", s.total}};
    if (s.state == State::failed) out["error"] = s.error;
    if (s.state != State::running) {
        std::lock_guard lock(mutex_);
        getting_.erase(id);
    }
    return bridge::success(std::move(out));
}

bridge::Reply Commands::model_cancel(const Json& args) {
    bridge::Args in{"local_model_cancel", args};
    const std::string id = in.text("job");
    if (!in.ok()) return bridge::failure(in.error());
    std::lock_guard lock(mutex_);
    if (const auto found = getting_.find(id); found != getting_.end()) found->second.job->cancel();
    return bridge::success();
}

bridge::Reply Commands::recognise(const Json& args) {
    const std::string cmd = "local_recognise";
    bridge::Args in{cmd, args};
    const std::string model = in.text("model");
    const std::optional<std::string> language = in.optional_text("language");
    const std::string prompt = in.text("prompt");
    if (!in.ok()) return bridge::failure(in.error());
    const auto file = args.find("file");
    chosen_files::Known known;
    if (const std::string wrong = chosen_files::read_known(file == args.end() ? Json() : *file, known); !wrong.empty())
        return bridge::failure(cmd + ": das Feld \"" + wrong + "\" fehlt oder hat einen falschen Wert");
    if (language && !language_code(*language)) return bridge::failure(cmd + ": unbekannte Sprache");
    if (model != model_store::custom_id && !find(model))
        return bridge::failure("Dieses Modell gibt es nicht. Bitte eines aus der Liste wählen.");
    if (!store_->installed(model))
        return bridge::failure("Das Modell ist noch nicht auf diesem Rechner. Bitte noch einmal „Untertitel erstellen“ drücken; es wird dann geladen.");
    const std::string video = setup_.chosen->find(known);
    if (video.empty())
        return bridge::failure("Dieses Video kennt die App nicht. Bitte es noch einmal über „Video hierher ziehen“ wählen.");
    {
        std::lock_guard lock(mutex_);
        if (!runs_.empty()) return bridge::failure("Es läuft schon eine Erkennung. Bitte warten, bis sie fertig ist.");
    }
    RecogniseRequest request{video, store_->model_file(model), language, cut(prompt, max_prompt), setup_.threads};
    std::string error;
    auto job = setup_.jobs->start_recognise(request, error);
    if (!job) return bridge::failure(error.empty() ? "Die Erkennung ließ sich nicht starten." : error);
    std::lock_guard lock(mutex_);
    const std::string id = std::to_string(++next_id_);
    runs_.emplace(id, Run{std::move(job), model, std::chrono::steady_clock::now()});
    return bridge::success(Json{{"job", id}});
}

bridge::Reply Commands::recognise_status(const Json& args) {
    bridge::Args in{"local_recognise_status", args};
    const std::string id = in.text("job");
    if (!in.ok()) return bridge::failure(in.error());
    Run run;
    {
        std::lock_guard lock(mutex_);
        const auto found = runs_.find(id);
        if (found == runs_.end()) return bridge::failure(unknown_job);
        run = found->second;
    }
    RecogniseStatus s = run.job->status();
    Json out{{"state", job_state_name(s.state)}, {"fraction", std::clamp(std::isfinite(s.fraction) ? s.fraction : 0.0, 0.0, 1.0)}};
    if (s.state == State::done) {
        Json words = Json::array();
        for (Word& word : s.words) words.push_back({{"w", std::move(word.w)}, {"s", word.s}, {"e", word.e}});
        out["words"] = std::move(words);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - run.started;
        store_->record_speed(run.model, s.work_seconds > 0 ? s.work_seconds : took.count(), s.sound_seconds);
    }
    if (s.state == State::failed) {
        out["error"] = s.error.empty() ? "Die Erkennung ist fehlgeschlagen." : s.error;
        // A model that no longer loads is of no use: the next run fetches or picks it anew.
        if (s.broken_model) store_->forget(run.model);
    }
    if (s.state != State::running) {
        std::lock_guard lock(mutex_);
        runs_.erase(id);
    }
    return bridge::success(std::move(out));
}

bridge::Reply Commands::recognise_cancel(const Json& args) {
    bridge::Args in{"local_recognise_cancel", args};
    const std::string id = in.text("job");
    if (!in.ok()) return bridge::failure(in.error());
    std::shared_ptr<RecogniseJob> job;
    {
        std::lock_guard lock(mutex_);
        if (const auto found = runs_.find(id); found != runs_.end()) job = found->second.job;
    }
    if (job) job->cancel();
    return bridge::success();
}

void Commands::cancel_all() {
    std::map<std::string, Getting> getting;
    std::map<std::string, Run> runs;
    {
        std::lock_guard lock(mutex_);
        getting.swap(getting_);
        runs.swap(runs_);
    }
    for (auto& [id, run] : runs) run.job->cancel();
    for (auto& [id, g] : getting) g.job->cancel();
    // A job ends within a second once cancelled; the UI thread does not wait for it.
    if (!getting.empty()) std::thread([ending = std::move(getting)] {}).detach();
}

std::shared_ptr<Commands> install(bridge::Bridge& bridge, Setup setup) {
    auto commands = std::make_shared<Commands>(std::move(setup));
    const auto on = [&bridge, commands](const char* name, bridge::Reply (Commands::*method)(const Json&), bool blocking) {
        auto handler = [commands, method](const Json& a) { return ((*commands).*method)(a); };
        if (blocking) bridge.add_blocking(name, handler);
        else bridge.add(name, handler);
    };
    // The model list and the starts read the disk; the pick waits for the user.
    on("local_models", &Commands::models, true);
    on("local_model_get", &Commands::model_get, true);
    on("local_model_pick", &Commands::model_pick, true);
    on("local_model_status", &Commands::model_status, false);
    on("local_model_cancel", &Commands::model_cancel, false);
    on("local_recognise", &Commands::recognise, true);
    on("local_recognise_status", &Commands::recognise_status, true);
    on("local_recognise_cancel", &Commands::recognise_cancel, false);
    return commands;
}

}  // namespace vexlo::local_engine
