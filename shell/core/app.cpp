#include "app.hpp"

#include <cstdlib>
#include <filesystem>

namespace vexlo::app {

std::string origin_url(std::string_view path) {
    std::string url{origin};
    if (path.empty() || path.front() != '/') url += '/';
    url += path;
    return url;
}

bool is_app_uri(std::string_view uri) {
    if (uri == origin) return true;
    if (!uri.starts_with(origin)) return false;
    const char next = uri[origin.size()];
    return next == '/' || next == '?' || next == '#';
}

namespace {

std::optional<std::string> absolute(const EnvLookup& env, std::string_view name) {
    auto value = env(name);
    if (!value || value->empty() || value->front() != '/') return std::nullopt;
    return value;
}

// <$xdg_variable or ~/home_default>/<data folder>, after the XDG base directory rules.
std::string user_dir(const EnvLookup& env, std::string_view xdg_variable, std::string_view home_default) {
    const std::string folder{identity.data_folder};
    if (auto base = absolute(env, xdg_variable)) return *base + "/" + folder;
    if (auto home = absolute(env, "HOME")) return *home + "/" + std::string{home_default} + "/" + folder;
    return {};
}

}  // namespace

std::string data_dir(const EnvLookup& env) { return user_dir(env, "XDG_DATA_HOME", ".local/share"); }

std::string cache_dir(const EnvLookup& env) { return user_dir(env, "XDG_CACHE_HOME", ".cache"); }

std::optional<std::string> process_env(std::string_view name) {
    const char* value = std::getenv(std::string{name}.c_str());
    if (!value) return std::nullopt;
    return std::string{value};
}

bool has_render_node(const std::string& dri_dir) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(dri_dir, error))
        if (entry.path().filename().string().starts_with("renderD")) return true;
    return false;
}

}  // namespace vexlo::app
