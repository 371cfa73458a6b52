// The files the shell serves to the page by a name of their own: a video the
// user handed over (the player reads it by byte ranges instead of a copy), or
// anything else the shell made for the page, given as a path or an open
// descriptor with its type and length. Each gets a random, unguessable name;
// the page can reach only what was registered here, never a path of its
// choosing, and anything else is not found.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "byte_ranges.hpp"

namespace vexlo::served_files {

// An open file descriptor, closed with its last owner.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor();
    int get() const { return fd_; }

private:
    int fd_;
};

// Where a served file's bytes come from: a path opened for each request (it
// must still be a regular file of `length` bytes), or a descriptor read in place.
struct Source {
    std::string path;
    std::shared_ptr<const Descriptor> descriptor;
    std::string mime;
    std::uint64_t length = 0;
};

// The address part before a served file's name: /media/file/<name>.
inline constexpr std::string_view prefix = "/media/file/";

class Registry {
public:
    // Serves `source` under a new name, or under the name it already has when
    // the same path is served; returns the name. The oldest are forgotten.
    std::string add(Source source);
    // A file by path, with its type: its length is read now. Empty when it is
    // not a regular file.
    std::string add_path(const std::string& path, std::string mime);
    void forget(std::string_view name);
    std::optional<Source> find(std::string_view name) const;

    static constexpr std::size_t kept = 64;

private:
    mutable std::mutex mutex_;
    std::deque<std::pair<std::string, Source>> entries_;
};

// What a request gets: the plan of its answer, and where the body is read
// from (nothing for 404 and 416, and for HEAD).
struct Answer {
    byte_ranges::Plan plan;
    std::shared_ptr<const Descriptor> body;
};

// The answer to `method` on the request path `path` (without query) with the
// Range header `range`. 404 for every path that is not a registered name, and
// for a file that is gone or changed since it was registered; 405 for methods
// other than GET and HEAD.
Answer answer(const Registry& registry, std::string_view method, std::string_view path,
              std::optional<std::string_view> range);

// The type of a video by its file name (video/mp4, video/quicktime, video/webm),
// application/octet-stream when it is none of those.
std::string video_type(std::string_view name);

}  // namespace vexlo::served_files
