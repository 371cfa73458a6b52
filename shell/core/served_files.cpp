#include "served_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>

#include "bridge.hpp"

namespace vexlo::served_files {

Descriptor::~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
}

std::string Registry::add(Source source) {
    std::lock_guard lock(mutex_);
    if (!source.path.empty()) {
        const auto same = std::find_if(entries_.begin(), entries_.end(),
                                       [&](const auto& entry) { return entry.second.path == source.path; });
        if (same != entries_.end()) {
            std::string name = same->first;
            entries_.erase(same);
            entries_.emplace_front(name, std::move(source));
            return name;
        }
    }
    std::string name = bridge::make_token();
    entries_.emplace_front(name, std::move(source));
    if (entries_.size() > kept) entries_.pop_back();
    return name;
}

std::string Registry::add_path(const std::string& path, std::string mime) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
    return add(Source{path, nullptr, std::move(mime), static_cast<std::uint64_t>(info.st_size)});
}

void Registry::forget(std::string_view name) {
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [&](const auto& entry) { return entry.first == name; });
}

std::optional<Source> Registry::find(std::string_view name) const {
    std::lock_guard lock(mutex_);
    for (const auto& [key, source] : entries_)
        if (key == name) return source;
    return std::nullopt;
}

namespace {

Answer status_only(int status, byte_ranges::Fields fields = {}) {
    fields.emplace_back("Content-Length", "0");
    return {byte_ranges::Plan{status, std::move(fields), 0, 0}, nullptr};
}

// The bytes of a source as they are now: a path must still be the regular file
// of the length it had when it was registered, or it is another file.
std::shared_ptr<const Descriptor> open_source(const Source& source) {
    if (source.path.empty()) return source.descriptor;
    auto file = std::make_shared<const Descriptor>(::open(source.path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (file->get() < 0 || ::fstat(file->get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::uint64_t>(info.st_size) != source.length)
        return nullptr;
    return file;
}

// Names are what make_token gives: 32 lower-case hex digits.
bool is_name(std::string_view name) {
    return name.size() == 32 &&
           std::all_of(name.begin(), name.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

Answer answer(const Registry& registry, std::string_view method, std::string_view path,
              std::optional<std::string_view> range) {
    const bool head = method == "HEAD";
    if (method != "GET" && !head) return status_only(405, {{"Allow", "GET, HEAD"}});
    if (!path.starts_with(prefix)) return status_only(404);
    const std::string_view name = path.substr(prefix.size());
    if (!is_name(name)) return status_only(404);
    const auto source = registry.find(name);
    if (!source) return status_only(404);
    auto body = open_source(*source);
    if (!body) return status_only(404);
    Answer out{byte_ranges::plan(range, source->length, source->mime), nullptr};
    if (!head && out.plan.length > 0) out.body = std::move(body);
    return out;
}

std::string video_type(std::string_view name) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> types{{
        {".mp4", "video/mp4"}, {".m4v", "video/mp4"}, {".mov", "video/quicktime"}, {".webm", "video/webm"}}};
    std::string lower{name};
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const auto& [ending, type] : types)
        if (lower.ends_with(ending)) return std::string{type};
    return "application/octet-stream";
}

}  // namespace vexlo::served_files
