// What the web view's engine can do with media on this machine. Each backend
// asks its own platform (GStreamer's registry on Linux); the page picks its
// export codecs from the answer instead of asking the engine for codecs it
// lacks, which can take the whole page down.
#pragma once

#include <string>
#include <vector>

#include "bridge.hpp"

namespace vexlo::media {

// One capability the page relies on, and what this machine has for it.
struct Finding {
    std::string key;      // member name the page reads ("h264Encoder")
    std::string label;    // what it is, for people ("H.264-Encoder")
    std::string element;  // the platform element that serves it; empty when missing
    std::string package;  // the Debian package that brings it; empty when the platform has none
};

using Report = std::vector<Finding>;

// {"<key>": {"element": "<element>" | null, "package": "<package>" | null}, …}
bridge::Json to_json(const Report& report);

// One line per missing capability, naming it and the package to install.
std::vector<std::string> missing_lines(const Report& report);

}  // namespace vexlo::media
