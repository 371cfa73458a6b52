// Model files fetched from a loopback hub: progress, resuming after a cut
// connection and after an earlier run, the pinned checksum, a full disk, the
// hub's settings from the environment.
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <map>

#include "model_fetch.hpp"
#include "model_hub.hpp"

namespace vexlo::model_fetch {
namespace {

using model_testing::Hub;
using model_testing::pattern;
using model_testing::read;
using model_testing::TempDir;
namespace fs = std::filesystem;

// Has to stay above the places where the tests break a transfer off: 100000 and 50000 for cuts,
// 123456 for a partial file and 150000 for the full disk.
constexpr std::size_t file_size = 300'000;

struct Fixture {
    Hub hub;
    TempDir dir;
    std::string body = pattern(file_size);
    model_fetch::Hub settings;
    // Totals reached so far, not the size of each step.
    std::vector<std::uint64_t> seen;
    // Hashes `body`, so it has to be declared after it: members are initialised in the order of
    // their declaration.
    Pin pin{"model.safetensors", file_size, sha256_hex(body)};

    Fixture() { settings.endpoint = hub.endpoint(); }

    fs::path target() const { return dir.path / pin.name; }
    fs::path part() const { return dir.path / (pin.name + ".part"); }

    Request request() {
        Request r;
        r.url = settings.endpoint + "/openai/whisper-tiny/resolve/main/" + pin.name;
        r.target = target().string();
        r.pin = pin;
        // The callback points into this fixture, which must outlive the request.
        r.progress = [this](std::uint64_t bytes) { seen.push_back(bytes); };
        // Short, so that the tests with broken connections do not sit through long pauses.
        r.retry_pause = std::chrono::milliseconds(10);
        return r;
    }
    void serve(Hub::Served served) {
        // A case only states how the hub misbehaves and gets the right bytes filled in. An empty
        // body can therefore not be served through this helper.
        if (served.body.empty()) served.body = body;
        hub.serve("openai/whisper-tiny/" + pin.name, std::move(served));
    }
};

TEST(ModelFetch, FetchesTheFileWithProgressAndKeepsNoPartialFile) {
    Fixture f;
    f.serve({});
    const Result got = fetch(f.settings, f.request());
    ASSERT_EQ(got.fault, Fault::none) << got.error;
    EXPECT_EQ(read(f.target()), f.body);
    EXPECT_FALSE(fs::exists(f.part()));
    // A single call at the end would satisfy the order and the last value too, so several are
    // demanded.
    ASSERT_GE(f.seen.size(), 3u) << "progress comes as the bytes arrive";
    EXPECT_TRUE(std::is_sorted(f.seen.begin(), f.seen.end()));
    EXPECT_EQ(f.seen.back(), file_size);
    // One request and no range: nothing was there to resume from.
    EXPECT_EQ(f.hub.ranges(), std::vector<std::string>{""});
}

TEST(ModelFetch, ResumesWithARangeRequestWhereTheConnectionWasCut) {
    // Each case: how the hub breaks, and the ranges it must then be asked for.
    struct Case {
        const char* what;
        Hub::Served served;
        std::vector<std::string> ranges;
    } cases[] = {
        {"cut once at 100 kB", {.cuts = 1, .cut_at = 100'000}, {"", "bytes=100000-"}},
        {"cut twice at the same place", {.cuts = 2, .cut_at = 100'000}, {"", "bytes=100000-", "bytes=100000-"}},
        {"a hub that ignores the range sends it all again", {.cuts = 1, .cut_at = 100'000, .ignore_range = true},
         {"", "bytes=100000-"}},
    };
    for (auto& c : cases) {
        Fixture f;
        f.serve(c.served);
        const Result got = fetch(f.settings, f.request());
        ASSERT_EQ(got.fault, Fault::none) << c.what << ": " << got.error;
        EXPECT_EQ(read(f.target()), f.body) << c.what;
        // In the second case the repeated connection breaks at 100000 again and brings nothing
        // new, so the same range is asked for twice. In the third the whole file comes back in
        // answer to the range; appending it would give 400000 bytes, so the fetch has to start the
        // file over.
        EXPECT_EQ(f.hub.ranges(), c.ranges) << c.what;
        EXPECT_FALSE(fs::exists(f.part())) << c.what;
    }
}

TEST(ModelFetch, APartialFileOfAnEarlierRunIsContinuedNotFetchedAgain) {
    Fixture f;
    f.serve({});
    // The true beginning of the body, so the joined file still has the pinned checksum. The
    // temporary stream is closed at the end of this statement, before the fetch looks at the file.
    std::ofstream(f.part(), std::ios::binary) << f.body.substr(0, 123'456);
    const Result got = fetch(f.settings, f.request());
    ASSERT_EQ(got.fault, Fault::none) << got.error;
    EXPECT_EQ(read(f.target()), f.body);
    EXPECT_EQ(f.hub.ranges(), std::vector<std::string>{"bytes=123456-"});
    EXPECT_EQ(f.seen.front(), 123'456u) << "the bytes already there count from the start";
}

TEST(ModelFetch, AFileThatIsAlreadyThereIsNotFetched) {
    Fixture f;
    f.serve({});
    std::ofstream(f.target(), std::ios::binary) << f.body;
    ASSERT_EQ(fetch(f.settings, f.request()).fault, Fault::none);
    // The file was accepted from the disk without a single request to the hub.
    EXPECT_TRUE(f.hub.ranges().empty());
}

TEST(ModelFetch, BytesThatAreNotThePinnedOnesLeaveNoFileBehind) {
    struct Case {
        const char* what;
        std::string body;
        std::string part;  // left by an earlier run
    } cases[] = {
        {"other bytes of the same size", pattern(file_size, 7), ""},
        {"a longer file", pattern(file_size + 10, 3), ""},
        {"a shorter file", pattern(file_size - 10), ""},
        {"an earlier run's partial file of another file", pattern(file_size), pattern(1000, 9)},
    };
    for (auto& c : cases) {
        Fixture f;
        f.serve({.body = c.body});
        // In the last case the hub sends the right bytes, but they are joined to 1000 wrong ones:
        // the size fits and the checksum does not.
        if (!c.part.empty()) std::ofstream(f.part(), std::ios::binary) << c.part;
        const Result got = fetch(f.settings, f.request());
        // A wrong length is reported as a checksum fault too, not as one of its own.
        EXPECT_EQ(got.fault, Fault::checksum) << c.what;
        EXPECT_NE(got.error.find("Prüfsumme"), std::string::npos) << got.error;
        EXPECT_FALSE(fs::exists(f.target())) << c.what;
        // A wrong partial file must go, or the next run would continue it and fail in the same
        // way.
        EXPECT_FALSE(fs::exists(f.part())) << c.what;
    }
}

TEST(ModelFetch, AFullDiskSaysSoAndLeavesNoPartialFile) {
    Fixture f;
    f.serve({});
    Request r = f.request();
    std::size_t written = 0;
    r.writer = [&written](int fd, const char* data, std::size_t size) {
        // The disk is full once the total would pass 150000, half the file, so bytes have usually
        // been written before the failure. The writer reports an error number as its result.
        if (written + size > 150'000) return ENOSPC;
        written += size;
        return write_all(fd, data, size);
    };
    const Result got = fetch(f.settings, r);
    EXPECT_EQ(got.fault, Fault::disk_full);
    EXPECT_NE(got.error.find("kein Platz"), std::string::npos) << got.error;
    EXPECT_FALSE(fs::exists(f.part()));
    EXPECT_FALSE(fs::exists(f.target()));
}

TEST(ModelFetch, AHubErrorOrNoHubEndsTheFetchWithItsMessage) {
    struct Case {
        const char* what;
        int status;
        bool hub_down;
        Fault fault;
        const char* says;
        // A 403 or 404 is a final answer and drops the partial file. A 503 or an unreachable hub
        // may pass, so the bytes already fetched stay for a later run.
        bool part_kept;
    } cases[] = {
        {"not found", 404, false, Fault::refused, "Fehler 404", false},
        {"forbidden", 403, false, Fault::refused, "Fehler 403", false},
        {"a hub that keeps failing", 503, false, Fault::refused, "Fehler 503", true},
        {"no hub at the address", 200, true, Fault::network, "Internetverbindung", true},
    };
    for (auto& c : cases) {
        Fixture f;
        f.serve({.status = c.status});
        // Without a partial file to begin with, the cases where it is kept could not be told from
        // those where it is removed.
        std::ofstream(f.part(), std::ios::binary) << f.body.substr(0, 1000);
        // The fixture's hub keeps running; the request is only pointed at a local port where no
        // server is expected.
        if (c.hub_down) f.settings.endpoint = "http://127.0.0.1:1";
        Request r = f.request();
        const Result got = fetch(f.settings, r);
        EXPECT_EQ(got.fault, c.fault) << c.what;
        EXPECT_NE(got.error.find(c.says), std::string::npos) << c.what << ": " << got.error;
        EXPECT_EQ(fs::exists(f.part()), c.part_kept) << c.what;
        EXPECT_FALSE(fs::exists(f.target())) << c.what;
    }
}

TEST(ModelFetch, CancellingStopsTheTransferAndRemovesThePartialFile) {
    Fixture f;
    f.serve({.cuts = 100, .cut_at = 50'000});  // never completes: every try breaks off
    Request r = f.request();
    // Longer than the fixture's 10 ms, so the stop request stands while the fetch is pausing
    // before its next try.
    r.retry_pause = std::chrono::milliseconds(200);
    std::atomic<bool> stop{false};
    r.cancelled = [&stop] { return stop.load(); };
    // Replaces the fixture's callback. The first connection breaks at 50000 bytes, which is just
    // enough to ask for the stop.
    r.progress = [&stop](std::uint64_t bytes) {
        if (bytes >= 50'000) stop = true;
    };
    const Result got = fetch(f.settings, r);
    EXPECT_EQ(got.fault, Fault::cancelled);
    EXPECT_FALSE(fs::exists(f.part()));
    EXPECT_FALSE(fs::exists(f.target()));
}

TEST(ModelFetch, OfflineFetchesNothing) {
    Fixture f;
    f.serve({});
    f.settings.offline = true;
    const Result got = fetch(f.settings, f.request());
    EXPECT_EQ(got.fault, Fault::offline);
    EXPECT_NE(got.error.find("HF_HUB_OFFLINE"), std::string::npos);
    // Offline has to be decided before any connection: the hub is up and would have answered.
    EXPECT_TRUE(f.hub.ranges().empty());
}

TEST(ModelFetch, TheHubSettingsComeFromTheEnvironment) {
    struct Case {
        std::map<std::string, std::string> env;
        std::string endpoint;
        long read_timeout;
        bool offline;
    } cases[] = {
        {{}, "https://huggingface.co", 60, false},
        {{{"HF_ENDPOINT", "http://127.0.0.1:8080/"}}, "http://127.0.0.1:8080", 60, false},
        {{{"HF_ENDPOINT", "https://mirror.example/hf//"}}, "https://mirror.example/hf", 60, false},
        {{{"HF_ENDPOINT", "ftp://mirror.example"}}, "https://huggingface.co", 60, false},
        {{{"HF_HUB_DOWNLOAD_TIMEOUT", "300"}}, "https://huggingface.co", 300, false},
        {{{"HF_HUB_DOWNLOAD_TIMEOUT", "soon"}}, "https://huggingface.co", 60, false},
        {{{"HF_HUB_DOWNLOAD_TIMEOUT", "0"}}, "https://huggingface.co", 60, false},
        {{{"HF_HUB_OFFLINE", "1"}}, "https://huggingface.co", 60, true},
        {{{"HF_HUB_OFFLINE", "0"}}, "https://huggingface.co", 60, false},
    };
    for (auto& c : cases) {
        // Looks names up in the case's own map, so the real environment neither disturbs the test
        // nor is changed by it. A missing name gives no value, which differs from an empty one.
        const auto env = [&c](std::string_view name) -> std::optional<std::string> {
            const auto found = c.env.find(std::string{name});
            return found == c.env.end() ? std::nullopt : std::optional<std::string>{found->second};
        };
        const model_fetch::Hub hub = hub_from_env(env, "roots");
        // Slashes at the end are cut off, even two of them, since a path starting with a slash is
        // appended later. An address that is not HTTP falls back to the default.
        EXPECT_EQ(hub.endpoint, c.endpoint);
        // In seconds. `soon` and `0` both fall back to 60, so a bad setting cannot leave the fetch
        // with a zero timeout.
        EXPECT_EQ(hub.read_timeout.count(), c.read_timeout);
        EXPECT_EQ(hub.offline, c.offline);
        EXPECT_EQ(hub.ca_bundle, "roots");
    }
}

TEST(ModelFetch, Sha256OfKnownBytes) {
    // Published values for the empty input and for `abc`. They also fix the form as lowercase hex,
    // independently of the pins, which the fixture computes with the same function.
    EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace vexlo::model_fetch
