// The models on this machine, under <data dir>/models:
//   <id>/checkpoint/<file>   the files fetched from the hub ("<file>.part" while they grow)
//   <id>/model.bin           the engine's model made from them; its presence is what "installed" means
//   custom/model.bin         the model made from what the user picked, with custom/model.json {name}
//   speeds.json              per model, the seconds of work one second of sound took on this machine
// Only the shell writes here; the page never names a path in it.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace vexlo::model_store {

// The id of the model the user picked.
inline constexpr std::string_view custom_id = "custom";

// How fast a model recognises here: seconds of work per second of sound, and
// how many seconds of sound that figure rests on.
struct Speed {
    double speed = 0;
    double seconds = 0;
};

// A run's figure merged into the kept one, weighted by the sound each covers;
// the kept weight is capped, so a changed machine shows within a few runs.
Speed blend(std::optional<Speed> kept, double work_seconds, double sound_seconds);

struct Custom {
    std::string name;
    std::uint64_t bytes = 0;
};

class Store {
public:
    explicit Store(std::string folder);

    const std::string& folder() const { return folder_; }
    std::string model_file(std::string_view id) const;
    std::string checkpoint_dir(std::string_view id) const;

    // Size of the engine's model on disk; none when it is not there.
    std::optional<std::uint64_t> installed(std::string_view id) const;

    std::optional<Speed> speed(std::string_view id) const;
    // Keeps a run's speed; a store that cannot write forgets it, which costs only the figure.
    void record_speed(std::string_view id, double work_seconds, double sound_seconds);

    // Removes a model's engine file (one that no longer loads), so it counts as not installed.
    void forget(std::string_view id);

    std::optional<Custom> custom() const;
    // Names the model now at custom/model.bin.
    bool set_custom(const std::string& name);

private:
    std::string folder_;
    mutable std::mutex speeds_;
};

// <data dir>/models
std::string folder_in(const std::string& data_dir);

}  // namespace vexlo::model_store
