// The frames between the window's process and the media process: whole frames in
// any pieces, and every frame that is cut short or over a limit refused.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include "media_frames.hpp"

namespace vexlo::media {
namespace {

// The sizes in the prefix are taken from the two strings, so they match what follows. Nothing is
// checked here: a header that is no JSON object, such as `[1,2]`, is packed as it stands, and the
// refusal tests rely on that.
std::string frame_bytes(const std::string& header, const std::string& payload) {
    return frame_prefix(static_cast<std::uint32_t>(header.size()), static_cast<std::uint32_t>(payload.size())) + header +
           payload;
}

TEST(MediaFrames, AFrameComesWholeHoweverItsBytesArrive) {
    const std::string bytes = frame_bytes(R"({"type":"picture","w":2})", std::string("\x01\x02\x03\x04", 4)) +
                              frame_bytes(R"({"type":"end"})", "");
    // Pieces of one byte split the sizes, the header and the payload. The last choice hands over
    // both frames in a single feed.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{8}, bytes.size()}) {
        FrameReader reader;
        std::vector<Frame> got;
        std::string error;
        for (std::size_t at = 0; at < bytes.size(); at += piece) {
            reader.feed(bytes.data() + at, std::min(piece, bytes.size() - at));
            // One feed can complete more than one frame, so the reader is drained before the next
            // piece. A refusal ends this loop just as missing bytes do, and it shows up below as a
            // wrong count.
            for (Frame f; reader.take(f, error) == Read::frame;) got.push_back(f);
        }
        ASSERT_EQ(got.size(), 2u) << "pieces of " << piece;
        EXPECT_EQ(got[0].header.value("w", 0), 2);
        EXPECT_EQ(got[0].payload, std::string("\x01\x02\x03\x04", 4));
        EXPECT_EQ(got[1].header.value("type", ""), "end");
        EXPECT_TRUE(reader.between_frames());
    }
}

TEST(MediaFrames, FramesOverTheLimitsOrNotJsonObjectsAreRefusedAtOnce) {
    static const struct {
        const char* what;
        std::string bytes;
    } refused[] = {
        {"no header", frame_prefix(0, 0)},
        {"a header over the limit", frame_prefix(max_header + 1, 0)},
        {"a payload over the limit", frame_prefix(2, max_payload + 1) + "{}"},
        {"the largest sizes", frame_prefix(0xffffffffu, 0xffffffffu)},
        {"a JSON array", frame_bytes("[1,2]", "")},
        {"no JSON", frame_bytes("{nope", "")},
    };
    for (const auto& c : refused) {
        FrameReader reader;
        // The first, second and fourth cases hold sizes and no content, so the reader has to
        // refuse on the sizes alone instead of waiting for bytes that do not come.
        reader.feed(c.bytes.data(), c.bytes.size());
        Frame f;
        std::string error;
        EXPECT_EQ(reader.take(f, error), Read::bad) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        // Refused for good: the stream cannot be trusted past it.
        const std::string good = frame_bytes("{}", "");
        reader.feed(good.data(), good.size());
        EXPECT_EQ(reader.take(f, error), Read::bad) << c.what;
    }
}

TEST(MediaFrames, AStreamThatEndsInsideAFrameIsRefusedAndOneThatEndsBetweenFramesEnds) {
    const std::string whole = frame_bytes(R"({"a":1})", "payload");
    // The last cut loses a single byte, so `payloa` arrives and the frame is still refused.
    static const std::size_t cuts[] = {3, 8, 10, whole.size() - 1};
    for (const std::size_t cut : cuts) {
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        // The few bytes fit into the socket's buffer, so no second thread has to read. Closing
        // this end afterwards gives the reader an end of stream; without it the read would block.
        ASSERT_EQ(::write(pair[1], whole.data(), cut), static_cast<ssize_t>(cut));
        ::close(pair[1]);
        FrameReader reader;
        Frame f;
        std::string error;
        EXPECT_EQ(read_frame(pair[0], reader, f, error), Read::bad) << "cut at " << cut;
        ::close(pair[0]);
    }
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    std::string error;
    ASSERT_TRUE(write_frame(pair[1], Json{{"a", 1}}, "payload", error));
    ::close(pair[1]);
    // One reader serves both calls, because bytes taken from the socket beyond the first frame
    // would be lost with it.
    FrameReader reader;
    Frame f;
    ASSERT_EQ(read_frame(pair[0], reader, f, error), Read::frame);
    EXPECT_EQ(f.payload, "payload");
    // The same end of stream as in the cuts above, but with no frame begun, is an ordinary end.
    EXPECT_EQ(read_frame(pair[0], reader, f, error), Read::end);
    ::close(pair[0]);
}

TEST(MediaFrames, AFrameOverTheLimitsIsNotSentAndAGonePeerIsAFailureNotASignal) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    std::string error;
    // The payload is one byte over the limit while the peer is still open, so only the size can
    // make this fail.
    EXPECT_FALSE(write_frame(pair[1], Json{{"a", 1}}, std::string(max_payload + 1, 'x'), error));
    ::close(pair[0]);
    // The peer's end is closed now. An ordinary write to such a socket raises SIGPIPE, whose
    // default action ends the process, so the failure has to come back as a return value.
    EXPECT_FALSE(write_frame(pair[1], Json{{"a", 1}}, "x", error));  // no SIGPIPE ends the test
    ::close(pair[1]);
}

}  // namespace
}  // namespace vexlo::media
