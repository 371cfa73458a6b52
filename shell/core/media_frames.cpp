/*
 * Encodes and decodes length-prefixed frames, a JSON header followed by raw payload bytes, over a
 * blocking descriptor. Incoming bytes are appended to a FrameReader's buffer by feed, and take
 * cuts whole frames from it; read_frame alternates the two until a frame, a clean end or an error
 * comes out. The reader must stay with its stream between calls, since one read may bring the
 * start of the next frame. Writing checks both sizes first, then sends the prefix and header
 * together and the payload after them.
 */
#include "media_frames.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace vexlo::media {

namespace {

// Sockets get MSG_NOSIGNAL; pipes and files a plain write (the process ignores SIGPIPE where it matters).
bool write_all(int fd, const char* from, std::size_t size) {
    struct stat info {};
    const bool socket = ::fstat(fd, &info) == 0 && S_ISSOCK(info.st_mode);
    while (size > 0) {
        // A call may take only part of the bytes, so the loop moves on by what was accepted; a
        // signal that interrupts it costs no data.
        const ssize_t n = socket ? ::send(fd, from, size, MSG_NOSIGNAL) : ::write(fd, from, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        from += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The top byte is widened before its shift because 0x80 or more moved up 24 bits does not fit a
// signed int.
std::uint32_t le32(const unsigned char* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace

// Lowest byte first: a header size of 300 (0x12c) becomes the bytes 2c 01 00 00.
std::string frame_prefix(std::uint32_t header_size, std::uint32_t payload_size) {
    std::string out(8, '\0');
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<char>((header_size >> (8 * i)) & 0xff);
        out[4 + i] = static_cast<char>((payload_size >> (8 * i)) & 0xff);
    }
    return out;
}

void FrameReader::feed(const char* bytes, std::size_t size) {
    // What was taken goes before the buffer grows again.
    if (at_ > 0 && at_ == buffer_.size()) buffer_.clear(), at_ = 0;
    else if (at_ > (1u << 20)) buffer_.erase(0, at_), at_ = 0;
    buffer_.append(bytes, size);
}

// Nothing is consumed until the whole frame is there, so `more` can be answered by feeding and
// calling again. With a 20-byte header and a 5-byte payload, whole is 33: 32 waiting bytes give
// `more`, and with 33 at_ moves on by 33.
Read FrameReader::take(Frame& frame, std::string& error) {
    const auto refuse = [&](std::string why) {
        bad_ = true;
        error = std::move(why);
        return Read::bad;
    };
    if (bad_) return refuse("the stream was refused before");
    const std::size_t have = buffer_.size() - at_;
    if (have < 8) return Read::more;
    const auto* p = reinterpret_cast<const unsigned char*>(buffer_.data() + at_);
    const std::uint32_t header_size = le32(p), payload_size = le32(p + 4);
    if (header_size == 0 || header_size > max_header) return refuse("frame header of " + std::to_string(header_size) + " bytes");
    if (payload_size > max_payload) return refuse("frame payload of " + std::to_string(payload_size) + " bytes");
    const std::size_t whole = 8 + static_cast<std::size_t>(header_size) + payload_size;
    if (have < whole) return Read::more;
    // Parsing without exceptions turns broken JSON into a discarded value, which the object check
    // below refuses too.
    Json header = Json::parse(buffer_.begin() + static_cast<std::ptrdiff_t>(at_ + 8),
                              buffer_.begin() + static_cast<std::ptrdiff_t>(at_ + 8 + header_size), nullptr, false);
    if (!header.is_object()) return refuse("frame header is no JSON object");
    frame.header = std::move(header);
    frame.payload.assign(buffer_, at_ + 8 + header_size, payload_size);
    at_ += whole;
    return Read::frame;
}

Read read_frame(int fd, FrameReader& reader, Frame& frame, std::string& error) {
    char chunk[1 << 16];
    for (;;) {
        // Buffered bytes are tried before the descriptor; otherwise a read could block while a
        // complete frame is already here.
        const Read got = reader.take(frame, error);
        if (got != Read::more) return got;
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (reader.between_frames()) return Read::end;
            error = "frame cut short";
            return Read::bad;
        }
        reader.feed(chunk, static_cast<std::size_t>(n));
    }
}

bool write_frame(int fd, const Json& header, std::string_view payload, std::string& error) {
    // Invalid UTF-8 in a string is replaced instead of making dump throw.
    const std::string text = header.dump(-1, ' ', false, Json::error_handler_t::replace);
    if (text.size() > max_header || payload.size() > max_payload) {
        error = "frame over the limits";
        return false;
    }
    const std::string prefix = frame_prefix(static_cast<std::uint32_t>(text.size()), static_cast<std::uint32_t>(payload.size()));
    // One buffer for the small part, so a frame is rarely split into many sends.
    const std::string head = prefix + text;
    if (!write_all(fd, head.data(), head.size()) || !write_all(fd, payload.data(), payload.size())) {
        error = std::generic_category().message(errno ? errno : EPIPE);
        return false;
    }
    return true;
}

}  // namespace vexlo::media
