#include "model_store.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

namespace vexlo::model_store {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// A figure resting on more sound than this gives way to new runs at once.
constexpr double kept_seconds = 1800;

Json read_json(const std::string& path) {
    std::ifstream in{path, std::ios::binary};
    if (!in) return nullptr;
    std::stringstream text;
    text << in.rdbuf();
    return Json::parse(text.str(), nullptr, false);
}

// Written beside and moved over, so a reader never sees half a file.
bool write_json(const std::string& path, const Json& value) {
    const std::string part = path + ".part";
    {
        std::ofstream out{part, std::ios::binary | std::ios::trunc};
        if (!(out << value.dump())) return false;
    }
    std::error_code error;
    fs::rename(part, path, error);
    if (error) fs::remove(part, error);
    return !error;
}

bool positive(const Json& v) { return v.is_number() && v.get<double>() > 0; }

// The speed kept for a model in the record of all speeds.
std::optional<Speed> speed_in(const Json& all, std::string_view id) {
    if (!all.is_object()) return std::nullopt;
    const auto found = all.find(std::string{id});
    if (found == all.end() || !found->is_object()) return std::nullopt;
    const Json speed = found->value("speed", Json{});
    const Json seconds = found->value("seconds", Json{});
    if (!positive(speed) || !positive(seconds)) return std::nullopt;
    return Speed{speed.get<double>(), seconds.get<double>()};
}

}  // namespace

Speed blend(std::optional<Speed> kept, double work_seconds, double sound_seconds) {
    const Speed now{work_seconds / sound_seconds, sound_seconds};
    if (!kept || kept->seconds <= 0) return now;
    const double weight = std::min(kept->seconds, kept_seconds);
    return {(kept->speed * weight + now.speed * sound_seconds) / (weight + sound_seconds), weight + sound_seconds};
}

Store::Store(std::string folder) : folder_(std::move(folder)) {}

std::string Store::model_file(std::string_view id) const { return folder_ + "/" + std::string{id} + "/model.bin"; }

std::string Store::checkpoint_dir(std::string_view id) const { return folder_ + "/" + std::string{id} + "/checkpoint"; }

std::optional<std::uint64_t> Store::installed(std::string_view id) const {
    std::error_code error;
    const auto size = fs::file_size(model_file(id), error);
    if (error || size == 0) return std::nullopt;
    return size;
}

std::optional<Speed> Store::speed(std::string_view id) const {
    std::lock_guard lock(speeds_);
    return speed_in(read_json(folder_ + "/speeds.json"), id);
}

void Store::record_speed(std::string_view id, double work_seconds, double sound_seconds) {
    if (!(work_seconds > 0) || !(sound_seconds > 0)) return;
    std::lock_guard lock(speeds_);
    Json all = read_json(folder_ + "/speeds.json");
    if (!all.is_object()) all = Json::object();
    const Speed next = blend(speed_in(all, id), work_seconds, sound_seconds);
    all[std::string{id}] = {{"speed", next.speed}, {"seconds", next.seconds}};
    std::error_code error;
    fs::create_directories(folder_, error);
    write_json(folder_ + "/speeds.json", all);
}

void Store::forget(std::string_view id) {
    std::error_code error;
    fs::remove(model_file(id), error);
}

std::optional<Custom> Store::custom() const {
    const auto bytes = installed(custom_id);
    if (!bytes) return std::nullopt;
    const Json record = read_json(folder_ + "/custom/model.json");
    std::string name = record.is_object() && record.value("name", Json{}).is_string() ? record["name"].get<std::string>() : "";
    return Custom{name.empty() ? "Eigenes Modell" : name, *bytes};
}

bool Store::set_custom(const std::string& name) {
    return write_json(folder_ + "/custom/model.json", Json{{"name", name}});
}

std::string folder_in(const std::string& data_dir) { return data_dir + "/models"; }

}  // namespace vexlo::model_store
