#include "chosen_files.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace vexlo::chosen_files {

std::string read_known(const bridge::Json& file, Known& known) {
    if (!file.is_object()) return "file";
    const auto number = [&file](const char* name) -> std::optional<double> {
        const auto found = file.find(name);
        if (found == file.end() || !found->is_number()) return std::nullopt;
        const double value = found->get<double>();
        return std::isfinite(value) ? std::optional<double>{value} : std::nullopt;
    };
    const auto name = file.find("name");
    if (name == file.end() || !name->is_string()) return "file.name";
    const auto size = number("size");
    if (!size || *size < 0) return "file.size";
    known.name = name->get<std::string>();
    known.size = static_cast<std::uint64_t>(*size);
    if (const auto modified = number("modified")) known.modified_ms = static_cast<std::int64_t>(*modified);
    return {};
}

void Registry::remember(const std::string& path) {
    std::lock_guard lock(mutex_);
    paths_.erase(std::remove(paths_.begin(), paths_.end(), path), paths_.end());
    paths_.push_front(path);
    if (paths_.size() > kept) paths_.pop_back();
}

std::string Registry::find(const Known& known) const {
    std::lock_guard lock(mutex_);
    for (const std::string& path : paths_) {
        if (std::filesystem::path(path).filename() != known.name) continue;
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        if (static_cast<std::uint64_t>(info.st_size) != known.size) continue;
        // The page's time is in milliseconds; file systems keep it at least to the second.
        const std::int64_t ms = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1'000'000;
        if (known.modified_ms && std::llabs(*known.modified_ms - ms) > 1000) continue;
        return path;
    }
    return {};
}

}  // namespace vexlo::chosen_files
