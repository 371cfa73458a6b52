// Files served to the page by a name of their own: the byte-range answers, the
// registry's names, and the loopback HTTP replies built on them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "byte_ranges.hpp"
#include "chosen_files.hpp"
#include "media_http.hpp"
#include "media_url.hpp"
#include "served_files.hpp"

namespace vexlo {
namespace {

namespace fs = std::filesystem;

// Returns the value of the first field with exactly this name. The "(none)" stands for a missing
// field, so a table row can demand that a header is absent, which an empty string would not tell
// from an empty value.
std::string field(const byte_ranges::Fields& fields, std::string_view name) {
    for (const auto& [key, value] : fields)
        if (key == name) return value;
    return "(none)";
}

TEST(ByteRanges, EachHeaderGetsItsStatusSpanAndFields) {
    // A file of 1000 bytes.
    static const struct {
        const char* range;  // nullptr: no Range header
        int status;
        // The span is a start and a count, while Content-Range names the last byte: offset 10 and
        // length 10 give "10-19".
        std::uint64_t offset, length;
        const char* content_range;
    } cases[] = {
        {nullptr, 200, 0, 1000, "(none)"},
        {"bytes=0-", 206, 0, 1000, "bytes 0-999/1000"},
        {"bytes=0-0", 206, 0, 1, "bytes 0-0/1000"},
        {"bytes=10-19", 206, 10, 10, "bytes 10-19/1000"},
        {"bytes=990-5000", 206, 990, 10, "bytes 990-999/1000"},  // the end is clipped to the file
        {"bytes=999-", 206, 999, 1, "bytes 999-999/1000"},
        {"bytes=-100", 206, 900, 100, "bytes 900-999/1000"},     // suffix: the last 100 bytes
        {"bytes=-5000", 206, 0, 1000, "bytes 0-999/1000"},       // a suffix longer than the file is all of it
        {"BYTES = 10-19", 200, 0, 1000, "(none)"},               // no blanks around '=' by the grammar
        {"Bytes=10-19", 206, 10, 10, "bytes 10-19/1000"},        // the unit's name in any case
        {" bytes=10-19 ", 206, 10, 10, "bytes 10-19/1000"},
        {"bytes=0-9, 5-19", 206, 0, 20, "bytes 0-19/1000"},      // overlapping ranges become one
        {"bytes=20-29,0-9,10-19", 206, 0, 30, "bytes 0-29/1000"},  // touching ones, in any order
        {"bytes=0-9,,", 206, 0, 10, "bytes 0-9/1000"},           // empty list elements are allowed
        {"bytes=0-9,2000-", 206, 0, 10, "bytes 0-9/1000"},       // an unsatisfiable one among others is left out
        {"bytes=0-9,20-29", 200, 0, 1000, "(none)"},             // apart: the whole file rather than parts
        {"bytes=1000-", 416, 0, 0, "bytes */1000"},              // starts past the end
        {"bytes=5000-6000", 416, 0, 0, "bytes */1000"},
        {"bytes=-0", 416, 0, 0, "bytes */1000"},
        // Not byte ranges by the grammar: ignored, the whole file.
        {"", 200, 0, 1000, "(none)"},
        {"bytes=", 200, 0, 1000, "(none)"},
        {"bytes=,", 200, 0, 1000, "(none)"},
        {"bytes=20-10", 200, 0, 1000, "(none)"},                 // last before first
        {"bytes=a-b", 200, 0, 1000, "(none)"},
        {"bytes=1-2-3", 200, 0, 1000, "(none)"},
        {"bytes=+1-2", 200, 0, 1000, "(none)"},
        {"bytes=-", 200, 0, 1000, "(none)"},
        {"bytes=--5", 200, 0, 1000, "(none)"},
        {"bytes=0x10-20", 200, 0, 1000, "(none)"},
        {"bytes=18446744073709551616-", 200, 0, 1000, "(none)"},  // more than 64 bits
        {"items=0-9", 200, 0, 1000, "(none)"},
        {"bytes 0-9", 200, 0, 1000, "(none)"},
        {"bytes=0-1,2-3,4-5,6-7,8-9,10-11,12-13,14-15,16-17,18-19,20-21,22-23,24-25,26-27,28-29,30-31,32-33", 200, 0,
         1000, "(none)"},  // more ranges than anyone plays with
    };
    for (const auto& c : cases) {
        // A missing header and an empty one are different inputs: nullptr becomes nullopt, ""
        // stays a header with nothing in it. Both must lead to the whole file.
        const auto range = c.range ? std::optional<std::string_view>{c.range} : std::nullopt;
        const auto plan = byte_ranges::plan(range, 1000, "video/mp4");
        const std::string label = c.range ? c.range : "(no header)";
        EXPECT_EQ(plan.status, c.status) << label;
        EXPECT_EQ(plan.offset, c.offset) << label;
        EXPECT_EQ(plan.length, c.length) << label;
        EXPECT_EQ(field(plan.fields, "Content-Range"), c.content_range) << label;
        // Holds for 416 too, where the length is 0. For a 206 it is the length of the span, not of
        // the file.
        EXPECT_EQ(field(plan.fields, "Content-Length"), std::to_string(c.length)) << label;
        EXPECT_EQ(field(plan.fields, "Accept-Ranges"), "bytes") << label;
        EXPECT_EQ(field(plan.fields, "Content-Type"), "video/mp4") << label;
    }
}

TEST(ByteRanges, AnEmptyFileSatisfiesNoRange) {
    // Without a Range header an empty file is an ordinary answer. With one there is no first byte
    // to start from, so even "bytes=0-" and a suffix cannot be met.
    EXPECT_EQ(byte_ranges::plan(std::nullopt, 0, "video/mp4").status, 200);
    for (const char* range : {"bytes=0-", "bytes=-1", "bytes=0-0"}) {
        const auto plan = byte_ranges::plan(range, 0, "video/mp4");
        EXPECT_EQ(plan.status, 416) << range;
        EXPECT_EQ(field(plan.fields, "Content-Range"), "bytes */0") << range;
    }
}

// A file of known bytes in a fresh folder, removed afterwards.
class Served : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep tests that run side by side out of each other's
        // folders.
        folder = fs::temp_directory_path() /
                 ("vexlo-served-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder);
        video = (folder / "clip.mp4").string();
        // Tests below rely on this size: suffix ranges, Content-Range totals and the sizes in
        // media_url requests are worked out from 4096.
        write(video, 4096);
    }
    void TearDown() override { fs::remove_all(folder); }

    // Replaces whatever the file held, so a second call with another size turns the same path into
    // a different file.
    static void write(const std::string& path, std::size_t size) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        // The byte at i is i * 7 % 251. As 251 is prime, the values repeat only after 251 bytes,
        // so a read from a slightly wrong offset shows: byte 100 is 198, byte 101 is 205.
        for (std::size_t i = 0; i < size; ++i) out.put(static_cast<char>(i * 7 % 251));
    }
    // Reads the planned span from the answer's descriptor. The answer must have a body, so not one
    // for HEAD or an error.
    static std::string bytes(const served_files::Answer& answer) {
        std::string out(answer.plan.length, '\0');
        // pread takes the offset as an argument and leaves the descriptor's position alone, so
        // answers that share a descriptor do not disturb each other.
        EXPECT_EQ(::pread(answer.body->get(), out.data(), out.size(), static_cast<off_t>(answer.plan.offset)),
                  static_cast<ssize_t>(out.size()));
        return out;
    }
    // Works out the same bytes as write() without touching the file; the two formulas must stay
    // alike.
    static std::string expected(std::size_t from, std::size_t length) {
        std::string out;
        for (std::size_t i = from; i < from + length; ++i) out += static_cast<char>(i * 7 % 251);
        return out;
    }

    fs::path folder;
    std::string video;
    // New for each test, as gtest builds a new fixture object each time, so no name carries over
    // from one test to the next.
    served_files::Registry registry;
};

TEST_F(Served, ARegisteredFileIsReadByRangeUnderItsName) {
    const std::string name = registry.add_path(video, "video/mp4");
    ASSERT_EQ(name.size(), 32u);
    const std::string path = std::string{served_files::prefix} + name;
    // The request path is the prefix followed directly by the name, and the file's own path
    // appears nowhere in it.
    const auto answer = served_files::answer(registry, "GET", path, "bytes=100-199");
    EXPECT_EQ(answer.plan.status, 206);
    ASSERT_TRUE(answer.body);
    EXPECT_EQ(bytes(answer), expected(100, 100));
    EXPECT_EQ(bytes(served_files::answer(registry, "GET", path, std::nullopt)), expected(0, 4096));

    // HEAD goes through the same plan as GET, with the same status and length, and differs only in
    // the missing body.
    const auto head = served_files::answer(registry, "HEAD", path, "bytes=100-199");
    EXPECT_EQ(head.plan.status, 206);
    EXPECT_EQ(field(head.plan.fields, "Content-Length"), "100");
    EXPECT_FALSE(head.body) << "HEAD carries no body";
    EXPECT_EQ(registry.add_path(video, "video/mp4"), name) << "a file served again keeps its name";
}

TEST_F(Served, NothingButARegisteredNameIsFound) {
    const std::string name = registry.add_path(video, "video/mp4");
    const std::string other = (folder / "other.mp4").string();
    // A real, readable file that was never registered, so its 404 below comes from the lookup and
    // not from a missing file.
    write(other, 10);
    std::string guessed = name;
    // Changes only the last character, which keeps length and alphabet right: a name ending in "a"
    // then ends in "0", one ending in "0" ends in "1".
    guessed.back() = guessed.back() == '0' ? '1' : '0';
    // Fails a lookup that ignores case.
    std::string upper = name;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string prefix{served_files::prefix};
    // Near misses of the name, the prefix without a name, real paths on disk with and without the
    // prefix, and a step upwards. Each must miss in the same way, with 404 and no body.
    for (const std::string& path : {prefix + guessed, prefix + upper, prefix + name + "/", prefix + name + "x", prefix,
                                    std::string{"/media/file"}, "/media/" + name, other, "/" + other, prefix + other,
                                    prefix + "../" + name, std::string{"/index.html"}}) {
        const auto answer = served_files::answer(registry, "GET", path, std::nullopt);
        EXPECT_EQ(answer.plan.status, 404) << path;
        EXPECT_FALSE(answer.body) << path;
    }
    // The name is valid here, so the 405 is about the method alone.
    EXPECT_EQ(served_files::answer(registry, "POST", prefix + name, std::nullopt).plan.status, 405);
    registry.forget(name);
    EXPECT_EQ(served_files::answer(registry, "GET", prefix + name, std::nullopt).plan.status, 404) << "forgotten";
    // add_path reports failure by an empty name, so a caller has to check for it before building a
    // URL.
    EXPECT_EQ(registry.add_path((folder / "missing.mp4").string(), "video/mp4"), "");
    EXPECT_EQ(registry.add_path(folder.string(), "video/mp4"), "") << "a folder is no file";
}

TEST_F(Served, AFileChangedOrGoneSinceItWasHandedOverIsNotServed) {
    const std::string path = std::string{served_files::prefix} + registry.add_path(video, "video/mp4");
    write(video, 100);  // another length: another file
    // The name was not forgotten in between, so the file is compared with what was registered when
    // the answer is made, not only when it is added.
    EXPECT_EQ(served_files::answer(registry, "GET", path, std::nullopt).plan.status, 404);
    fs::remove(video);
    EXPECT_EQ(served_files::answer(registry, "GET", path, std::nullopt).plan.status, 404);
}

TEST_F(Served, ADescriptorIsServedInPlaceWhateverHappensToItsPath) {
    const int fd = ::open(video.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // The empty first field means that there is no path to go back to. Type and size are therefore
    // given by the caller, and the size is what ranges are counted against.
    const std::string name = registry.add({"", std::make_shared<const served_files::Descriptor>(fd), "audio/wav", 4096});
    // Removing the file takes away only its name; its contents stay readable as long as a
    // descriptor is open.
    fs::remove(video);
    const auto answer = served_files::answer(registry, "GET", std::string{served_files::prefix} + name, "bytes=-10");
    EXPECT_EQ(answer.plan.status, 206);
    EXPECT_EQ(field(answer.plan.fields, "Content-Type"), "audio/wav");
    // The last 10 of 4096 bytes start at 4096 - 10 = 4086.
    EXPECT_EQ(bytes(answer), expected(4086, 10));
}

TEST_F(Served, TheOldestNamesAreForgotten) {
    const std::string first = registry.add_path(video, "video/mp4");
    for (std::size_t i = 0; i < served_files::Registry::kept; ++i) {
        // Added by descriptor because add_path would hand back the existing name for the same
        // path, and the registry would never fill up.
        const int fd = ::open(video.c_str(), O_RDONLY | O_CLOEXEC);
        registry.add({"", std::make_shared<const served_files::Descriptor>(fd), "video/mp4", 4096});
    }
    // With the first file, kept + 1 entries went in, one more than the registry holds, so the
    // earliest has to go.
    EXPECT_FALSE(registry.find(first));
}

TEST_F(Served, LoopbackRepliesNameOnlyTheirOwnHostAndTheAppOrigin) {
    const std::string name = registry.add_path(video, "video/mp4");
    const std::string host = "127.0.0.1:4711", origin = "vexlo://localhost";
    // Rows with this target differ from a good request in the method, the host or the form of the
    // head, so a refusal can be traced to that one thing.
    const std::string target = std::string{served_files::prefix} + name;
    static const struct {
        std::string head;
        const char* status_line;
    } cases[] = {
        {"GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:4711\r\nRange: bytes=10-19\r\n", "HTTP/1.1 206 Partial Content"},
        {"GET " + target + "?t=1 HTTP/1.1\nhost:127.0.0.1:4711\n", "HTTP/1.1 200 OK"},  // a query, bare LF
        {"HEAD " + target + " HTTP/1.0\r\nHost: 127.0.0.1:4711\r\n", "HTTP/1.1 200 OK"},
        {"GET " + target + " HTTP/1.1\r\nHost: attacker.example:4711\r\n", "HTTP/1.1 404 Not Found"},
        {"GET " + target + " HTTP/1.1\r\n", "HTTP/1.1 404 Not Found"},  // no host
        {"GET http://127.0.0.1:4711" + target + " HTTP/1.1\r\nHost: 127.0.0.1:4711\r\n", "HTTP/1.1 404 Not Found"},
        {"GET /media/file/00000000000000000000000000000000 HTTP/1.1\r\nHost: 127.0.0.1:4711\r\n", "HTTP/1.1 404 Not Found"},
        {"PUT " + target + " HTTP/1.1\r\nHost: 127.0.0.1:4711\r\n", "HTTP/1.1 405 Method Not Allowed"},
        {"GET " + target + " HTTP/2\r\nHost: 127.0.0.1:4711\r\n", "HTTP/1.1 400 Bad Request"},
        {"GET  " + target + " HTTP/1.1\r\n", "HTTP/1.1 400 Bad Request"},
        {"GET " + target + " HTTP/1.1\r\nno colon\r\n", "HTTP/1.1 400 Bad Request"},
        {"GET " + target + " HTTP/1.1\r\nBad Name: x\r\n", "HTTP/1.1 400 Bad Request"},
        {"GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:4711\rRange: bytes=0-1\r\n", "HTTP/1.1 400 Bad Request"},
        {"", "HTTP/1.1 400 Bad Request"},
        {std::string(media_http::max_head + 1, 'G'), "HTTP/1.1 400 Bad Request"},
    };
    for (const auto& c : cases) {
        // `host` is what the request's Host header must name, port included, and `origin` is what
        // the reply allows to read it.
        const auto reply = media_http::reply(registry, c.head, host, origin);
        // The line break is part of the comparison, so the whole status line must match and not
        // just its beginning.
        EXPECT_TRUE(reply.head.starts_with(std::string{c.status_line} + "\r\n")) << c.head << "\n→ " << reply.head;
        EXPECT_TRUE(reply.head.ends_with("\r\n\r\n")) << c.head;
        // Expected on errors as well; without it a browser would hide the reply from the page's
        // script.
        EXPECT_NE(reply.head.find("\r\nAccess-Control-Allow-Origin: vexlo://localhost\r\n"), std::string::npos) << c.head;
        EXPECT_NE(reply.head.find("\r\nConnection: close\r\n"), std::string::npos) << c.head;
        // The prefix "HTTP/1.1 20" takes in both 200 and 206, so a body is there exactly when the
        // request succeeded and was not a HEAD.
        EXPECT_EQ(bool(reply.body), reply.head.starts_with("HTTP/1.1 20") && !c.head.starts_with("HEAD")) << c.head;
    }
    // Taken by position: the first row must remain the one that asks for bytes 10-19.
    const auto ranged = media_http::reply(registry, cases[0].head, host, origin);
    EXPECT_EQ(ranged.offset, 10u);
    EXPECT_EQ(ranged.length, 10u);
    EXPECT_NE(ranged.head.find("\r\nContent-Range: bytes 10-19/4096\r\n"), std::string::npos);
}

TEST_F(Served, MediaUrlServesOnlyAFileTheUserHandedOver) {
    // Two registries take part: this one knows which files the user handed over, the fixture's
    // gives out the names they are served under. media_url looks in the first before it adds to
    // the second.
    chosen_files::Registry chosen;
    const media_url::Places places{"vexlo://localhost", [] { return std::string{"http://127.0.0.1:4711"}; }};
    // The file clock may count from another epoch than the system clock, so the distance between
    // the two is taken off. With file clock 40, system clock 100 and a file time of 30, this gives
    // 30 - (40 - 100) = 90, ten before now.
    const auto modified = std::chrono::duration_cast<std::chrono::milliseconds>(
                              fs::last_write_time(video).time_since_epoch() -
                              (fs::file_time_type::clock::now().time_since_epoch() -
                               std::chrono::system_clock::now().time_since_epoch()))
                              .count();
    const bridge::Json ask{{"file", {{"name", "clip.mp4"}, {"size", 4096}, {"modified", modified}}}};
    // The file exists and the request describes it correctly, so only the missing hand-over can be
    // the reason for the refusal.
    EXPECT_EQ(media_url::media_url(ask, chosen, registry, places).error, "unbekannte Quelle") << "not handed over yet";
    chosen.remember(video);
    const auto reply = media_url::media_url(ask, chosen, registry, places);
    ASSERT_TRUE(reply.ok) << reply.error;
    // Two addresses for one file: the first under the page's own origin, the second on the
    // loopback server. Both must end in the same name.
    const std::string url = reply.value["url"], player = reply.value["player"];
    ASSERT_TRUE(url.starts_with("vexlo://localhost/media/file/")) << url;
    const std::string name = url.substr(std::string{"vexlo://localhost/media/file/"}.size());
    EXPECT_EQ(player, "http://127.0.0.1:4711/media/file/" + name);
    // The request named no type, so it was worked out on this side.
    EXPECT_EQ(registry.find(name)->mime, "video/mp4");

    static const struct {
        // Each row spoils one thing. A well-formed description that fits no handed-over file gets
        // the general message, while a missing or mistyped field is named: the size as the text
        // "4096" counts as mistyped. Leaving out "modified" brings no such complaint.
        bridge::Json args;
        const char* error;
    } refused[] = {
        {{{"file", {{"name", "clip.mp4"}, {"size", 4095}}}}, "unbekannte Quelle"},
        {{{"file", {{"name", "other.mp4"}, {"size", 4096}}}}, "unbekannte Quelle"},
        {{{"file", {{"name", "clip.mp4"}, {"size", 4096}, {"modified", modified - 60'000}}}}, "unbekannte Quelle"},
        {{{"file", {{"name", video}, {"size", 4096}}}}, "unbekannte Quelle"},  // a path is no name
        {{{"file", {{"size", 4096}}}}, "media_url: das Feld \"file.name\" fehlt oder hat einen falschen Wert"},
        {{{"file", {{"name", "clip.mp4"}, {"size", "4096"}}}}, "media_url: das Feld \"file.size\" fehlt oder hat einen falschen Wert"},
        {{{"file", "clip.mp4"}}, "media_url: das Feld \"file\" fehlt oder hat einen falschen Wert"},
        {bridge::Json::object(), "media_url: das Feld \"file\" fehlt oder hat einen falschen Wert"},
    };
    for (const auto& c : refused) EXPECT_EQ(media_url::media_url(c.args, chosen, registry, places).error, c.error) << c.args.dump();
}

}  // namespace
}  // namespace vexlo
