// A media file opened for FFmpeg's demuxers: by its path, or (in the media process,
// which can open no paths) through a descriptor the parent opened, read with pread
// by a custom AVIOContext. Closing frees the custom reader with the demuxer.
#pragma once

#include <memory>
#include <string>

struct AVFormatContext;

namespace vexlo::media_input {

struct Closer {
    void operator()(AVFormatContext* context) const;
};
using Input = std::unique_ptr<AVFormatContext, Closer>;

// Opens `path`, or the file behind `fd` when it is 0 or more (`path` then only hints
// at the format by its extension). Null when FFmpeg cannot open it.
Input open(const std::string& path, int fd);

}  // namespace vexlo::media_input
