// The files the user has handed to the app: chosen in the shell's file chooser
// or dropped onto the window. The page holds only the file's contents; when it
// asks for work that needs the file itself (the native export), it names the
// file by what it knows (name, size, time of change), and only a file the user
// handed over is ever found. A page can never name a path.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "bridge.hpp"

namespace vexlo::chosen_files {

// What the page knows of a File object.
struct Known {
    std::string name;
    std::uint64_t size = 0;
    std::optional<std::int64_t> modified_ms;  // lastModified, when the page says
};

// Reads the page's record of a file, {name, size, modified?} (name a text, size a
// number of bytes, modified lastModified in ms). Returns the member that is
// missing or wrong ("file.size"), empty when the record is whole.
std::string read_known(const bridge::Json& file, Known& known);

class Registry {
public:
    // Remembers a file the user handed over (the newest first; the oldest are forgotten).
    void remember(const std::string& path);
    // The path of the newest handed-over file that is still what the page describes; empty when none.
    std::string find(const Known& known) const;

    static constexpr std::size_t kept = 32;

private:
    mutable std::mutex mutex_;
    std::deque<std::string> paths_;
};

}  // namespace vexlo::chosen_files
