// What the burned-in export and its page speak of: the subtitle pictures, the
// layout of the output and the job's status. Shared by the job (in the media
// process) and the window's process that drives it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "job_state.hpp"

namespace vexlo::video_export {

// A subtitle picture and the span of source time it shows in, [from, to) seconds.
struct Picture {
    double from = 0, to = 0;
    int x = 0, y = 0, w = 0, h = 0;  // its place in the output frame; even
    std::vector<std::uint8_t> rgba;  // w × h straight-alpha pixels
    bool complete = true;            // false: more rows of it follow
};

// What the page learns of a source before it paints the pictures.
struct Layout {
    int width = 0, height = 0;  // the output frame
    double duration = 0;        // seconds
    bool hdr = false;           // tone-mapped to SDR
};

using State = JobState;

struct Status {
    State state = State::running;
    double at = 0;  // source seconds written so far
    double duration = 0;
    std::int64_t frames = 0;
    std::string name;  // the final file name, once done
    std::uint64_t size = 0;
    std::string error;  // once failed: what the user reads
    bool waiting = false;  // waiting for the page's next picture
    std::string ended;     // once failed because the media process crashed ("crash") or hung ("hang")
};

}  // namespace vexlo::video_export
