// File names for downloads the page starts. The folder is the platform's
// business; the name rules live here so every backend saves the same way.
#pragma once

#include <string>
#include <string_view>

namespace vexlo::downloads {

// The last path segment of a suggested name, without control characters, so a
// page cannot steer a download out of the Downloads folder. Names that are
// empty, "." or ".." after that become "Download".
std::string safe_name(std::string_view suggested);

// Why a download was not saved.
enum class Failure {
    none,
    name_too_long,    // longer than the file system allows
    folder_unusable,  // the Downloads folder cannot be made or written
    no_free_name,     // every numbered name is taken
    interrupted,      // the transfer into the file failed
};

// How one download ended.
struct Outcome {
    std::string name;      // the name asked for (after safe_name)
    std::string saved_as;  // the file name it was saved under; empty when not saved
    Failure failure = Failure::none;
};

// The n-th candidate for a free name: n = 0 gives `name` itself, n > 0 puts
// " (n)" before the extension ("video.mp4" → "video (2).mp4").
std::string numbered(std::string_view name, int n);

// Where a new download's file was made, or why none could be.
struct Reservation {
    std::string path;  // empty when no file could be made
    Failure failure = Failure::none;
    std::string error;  // the system's description of the failure
};

// Creates the first free "<name>", "<name> (1)", … in `folder`; creating the
// file reserves the name, so two downloads of the same name at once still get
// two files.
Reservation reserve(const std::string& folder, std::string_view name);

}  // namespace vexlo::downloads
