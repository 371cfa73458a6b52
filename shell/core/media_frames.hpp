// The frames the window's process and its media process (shell/media) speak over
// their socket: commands, progress and results. A frame is
//   u32 header length, u32 payload length   (little-endian)
//   header: a JSON object, UTF-8            (at most max_header bytes)
//   payload: bytes, e.g. a subtitle picture (at most max_payload bytes)
// Large results (decoded samples) never travel here: they go through a file
// descriptor the parent made. Both sides refuse a frame over the limits or cut
// short, so neither can be made to allocate without bound by the other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vexlo::media {

using Json = nlohmann::ordered_json;

inline constexpr std::uint32_t max_header = 64u << 10;
// A band of a subtitle picture is at most 2 MiB of RGBA; a frame holds a few.
inline constexpr std::uint32_t max_payload = 16u << 20;

struct Frame {
    Json header;
    std::string payload;
};

enum class Read {
    frame,  // a whole frame was read
    more,   // (FrameReader::take only) the bytes so far end inside a frame
    end,    // the other side closed between frames
    bad,    // cut short, over a limit, or no JSON object: the peer is not to be trusted
};

// Cuts frames out of bytes as they arrive, in any pieces. A size over the limits is
// refused as soon as the 8 bytes of sizes are in, before anything is kept for it.
class FrameReader {
public:
    void feed(const char* bytes, std::size_t size);
    // The next whole frame; `more` while it is still incomplete; `bad` (for good) with `error`.
    Read take(Frame& frame, std::string& error);
    // True when no part of a frame is waiting (a close here is a clean end).
    bool between_frames() const { return buffer_.size() == at_ && !bad_; }

private:
    std::string buffer_;
    std::size_t at_ = 0;  // where the next frame starts in buffer_
    bool bad_ = false;
};

// Reads one frame from `fd` (blocking), through `reader`, which keeps what was read
// beyond it. `error` says what was wrong with a bad one.
Read read_frame(int fd, FrameReader& reader, Frame& frame, std::string& error);

// Writes one frame to `fd` (blocking; never raises SIGPIPE). False with `error`
// set when the peer is gone or the frame is over a limit.
bool write_frame(int fd, const Json& header, std::string_view payload, std::string& error);
inline bool write_frame(int fd, const Json& header, std::string& error) { return write_frame(fd, header, std::string_view{}, error); }

// The frame's 8-byte prefix for header and payload sizes (exposed for tests).
std::string frame_prefix(std::uint32_t header_size, std::uint32_t payload_size);

}  // namespace vexlo::media
