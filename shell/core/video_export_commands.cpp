#include "video_export_commands.hpp"

#include <cmath>
#include <filesystem>

#include "base64.hpp"
#include "downloads.hpp"

namespace vexlo::video_export {

namespace {

// A finite number member; false when it is missing or of another type.
bool number(const bridge::Json& args, const char* name, double& value) {
    const auto found = args.find(name);
    if (found == args.end() || !found->is_number()) return false;
    value = found->get<double>();
    return std::isfinite(value);
}

// A whole number member within [low, high].
bool whole(const bridge::Json& args, const char* name, long long low, long long high, int& value) {
    double v = 0;
    if (!number(args, name, v) || v != std::floor(v) || v < low || v > high) return false;
    value = static_cast<int>(v);
    return true;
}

bridge::Reply bad(const std::string& command, const std::string& member) {
    return bridge::failure(command + ": das Feld \"" + member + "\" fehlt oder hat einen falschen Wert");
}

}  // namespace

Commands::Commands(std::shared_ptr<const chosen_files::Registry> chosen, std::function<std::string()> folder)
    : chosen_(std::move(chosen)), folder_(std::move(folder)) {}

std::shared_ptr<Run> Commands::find(const std::string& id) {
    std::lock_guard lock(mutex_);
    const auto found = jobs_.find(id);
    return found == jobs_.end() ? nullptr : found->second;
}

bridge::Reply Commands::start(const bridge::Json& args) {
    const std::string cmd = "video_export_start";
    bridge::Args in{cmd, args};
    const std::string name = in.text("name");
    if (!in.ok()) return bridge::failure(in.error());
    const auto file = args.find("file");
    chosen_files::Known known;
    if (const std::string wrong = chosen_files::read_known(file == args.end() ? bridge::Json() : *file, known); !wrong.empty())
        return bad(cmd, wrong);
    double bit_rate = 0;
    if (!number(args, "bitRate", bit_rate) || bit_rate < 100'000 || bit_rate > 500'000'000) return bad(cmd, "bitRate");

    const std::string source = chosen_->find(known);
    if (source.empty()) return bridge::failure("unbekannte Quelle");
    {
        std::lock_guard lock(mutex_);
        if (jobs_.size() >= max_jobs) return bridge::failure("Es laufen schon zu viele Exporte.");
    }
    const std::string folder = folder_();
    std::error_code made;
    std::filesystem::create_directories(folder, made);
    std::string error;
    auto job = std::make_shared<Run>(source, folder, downloads::safe_name(name), static_cast<std::int64_t>(bit_rate), error);
    if (!error.empty()) return bridge::failure(error);
    const Layout& layout = job->layout();
    std::string id;
    {
        std::lock_guard lock(mutex_);
        id = std::to_string(++next_id_);
        jobs_.emplace(id, job);
    }
    return bridge::success(bridge::Json{{"id", id},
                                        {"width", layout.width},
                                        {"height", layout.height},
                                        {"duration", layout.duration},
                                        {"hdr", layout.hdr}});
}

bridge::Reply Commands::picture(const bridge::Json& args) {
    const std::string cmd = "video_export_picture";
    bridge::Args in{cmd, args};
    const std::string id = in.text("id");
    const std::string data = in.text("data");
    if (!in.ok()) return bridge::failure(in.error());
    const auto job = find(id);
    if (!job) return bridge::failure(cmd + ": kein Export mit dieser Kennung");
    const Layout& layout = job->layout();
    Picture p;
    if (!number(args, "from", p.from)) return bad(cmd, "from");
    if (!number(args, "to", p.to) || p.to < p.from) return bad(cmd, "to");
    if (!whole(args, "x", 0, layout.width, p.x) || p.x % 2) return bad(cmd, "x");
    if (!whole(args, "y", 0, layout.height, p.y) || p.y % 2) return bad(cmd, "y");
    if (!whole(args, "w", 0, layout.width - p.x, p.w) || p.w % 2) return bad(cmd, "w");
    if (!whole(args, "h", 0, layout.height - p.y, p.h) || p.h % 2) return bad(cmd, "h");
    std::string bytes;
    if (!base64_decode(data, bytes) || bytes.size() != static_cast<std::size_t>(p.w) * p.h * 4)
        return bad(cmd, "data");
    p.rgba.assign(bytes.begin(), bytes.end());
    if (const auto more = args.find("more"); more != args.end() && more->is_boolean()) p.complete = !more->get<bool>();
    if (!job->add(std::move(p))) return bridge::failure("Der Export ist beendet.");
    return bridge::success();
}

bridge::Reply Commands::pictures_end(const bridge::Json& args) {
    bridge::Args in{"video_export_pictures_end", args};
    const std::string id = in.text("id");
    if (!in.ok()) return bridge::failure(in.error());
    if (const auto job = find(id)) job->pictures_done();
    return bridge::success();
}

bridge::Reply Commands::status(const bridge::Json& args) {
    bridge::Args in{"video_export_status", args};
    const std::string id = in.text("id");
    if (!in.ok()) return bridge::failure(in.error());
    const auto job = find(id);
    if (!job) return bridge::failure("video_export_status: kein Export mit dieser Kennung");
    const Status s = job->status();
    bridge::Json out{{"state", job_state_name(s.state)}, {"at", s.at}, {"duration", s.duration}, {"frames", s.frames}};
    if (s.state == State::done) out["name"] = s.name, out["size"] = s.size;
    if (s.state == State::failed) out["error"] = s.error;
    if (!s.ended.empty()) out["ended"] = s.ended;
    // An ended export has said its last word.
    if (s.state != State::running) {
        std::lock_guard lock(mutex_);
        jobs_.erase(id);
    }
    return bridge::success(std::move(out));
}

bridge::Reply Commands::cancel(const bridge::Json& args) {
    bridge::Args in{"video_export_cancel", args};
    const std::string id = in.text("id");
    if (!in.ok()) return bridge::failure(in.error());
    if (const auto job = find(id)) job->cancel();
    return bridge::success();
}

void Commands::cancel_all() {
    std::map<std::string, std::shared_ptr<Run>> ending;
    {
        std::lock_guard lock(mutex_);
        ending.swap(jobs_);
    }
    for (auto& [id, job] : ending) job->cancel();
}

std::shared_ptr<Commands> install(bridge::Bridge& bridge, std::shared_ptr<const chosen_files::Registry> chosen,
                                  std::function<std::string()> folder) {
    auto commands = std::make_shared<Commands>(std::move(chosen), std::move(folder));
    bridge.add_blocking("video_export_start", [commands](const bridge::Json& a) { return commands->start(a); }, 1);
    bridge.add_blocking("video_export_picture", [commands](const bridge::Json& a) { return commands->picture(a); }, 1);
    bridge.add("video_export_pictures_end", [commands](const bridge::Json& a) { return commands->pictures_end(a); });
    bridge.add("video_export_status", [commands](const bridge::Json& a) { return commands->status(a); });
    bridge.add("video_export_cancel", [commands](const bridge::Json& a) { return commands->cancel(a); });
    return commands;
}

}  // namespace vexlo::video_export
