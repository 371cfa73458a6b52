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

// The n-th candidate for a free name: n = 0 gives `name` itself, n > 0 puts
// " (n)" before the extension ("video.mp4" → "video (2).mp4").
std::string numbered(std::string_view name, int n);

// Creates the first free "<name>", "<name> (1)", … in `folder` and returns its
// path; creating the file reserves the name, so two downloads of the same name
// at once still get two files. Empty when none could be created, with the
// reason in `error`.
std::string reserve(const std::string& folder, std::string_view name, std::string& error);

}  // namespace vexlo::downloads
