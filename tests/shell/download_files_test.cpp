// Files the page streams into the Downloads folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "base64.hpp"
#include "download_files.hpp"

namespace vexlo::download_files {
namespace {

namespace fs = std::filesystem;
using bridge::Json;

// A fresh folder below the test's temporary directory, removed afterwards.
class DownloadFiles : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("vexlo-dl-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                            "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        folder = root / "Downloads";
    }
    void TearDown() override { fs::remove_all(root); }

    std::string content(const std::string& name) const {
        std::ifstream in(folder / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    std::string open(Store& store, const std::string& name) {
        const bridge::Reply r = store.open(Json{{"name", name}});
        EXPECT_TRUE(r.ok) << r.error;
        return r.ok ? r.value["id"].get<std::string>() : std::string{};
    }
    static bridge::Reply write(Store& store, const std::string& id, std::uint64_t at, const std::string& bytes) {
        return store.write(Json{{"id", id}, {"at", at}, {"data", base64_encode(bytes)}});
    }

    fs::path root;
    fs::path folder;
};

TEST_F(DownloadFiles, PiecesLandAtTheirPositionsUnderAFreeName) {
    Store store{[this] { return folder.string(); }};
    // The folder does not exist yet: the first file makes it.
    const std::string first = open(store, "clip - Untertitel.mp4");
    const std::string second = open(store, "../clip - Untertitel.mp4");
    EXPECT_TRUE(fs::exists(folder / "clip - Untertitel.mp4"));
    EXPECT_TRUE(fs::exists(folder / "clip - Untertitel (1).mp4"));

    // A muxer writes on, then goes back to fill in a size: both must stay.
    EXPECT_TRUE(write(store, first, 0, std::string(8, '\0')).ok);
    EXPECT_TRUE(write(store, first, 8, "mdat-bytes").ok);
    EXPECT_TRUE(write(store, first, 0, "SIZE").ok);
    EXPECT_TRUE(write(store, first, 18, std::string("\0\1\2\xff", 4)).ok);
    const bridge::Reply done = store.close(Json{{"id", first}});
    ASSERT_TRUE(done.ok) << done.error;
    EXPECT_EQ(done.value, (Json{{"name", "clip - Untertitel.mp4"}, {"size", 22}}));
    EXPECT_EQ(content("clip - Untertitel.mp4"), std::string("SIZE\0\0\0\0mdat-bytes\0\1\2\xff", 22));

    // Writing past the end leaves zeros in between, as a file system does.
    EXPECT_TRUE(write(store, second, 4, "x").ok);
    EXPECT_EQ(store.close(Json{{"id", second}}).value["name"], "clip - Untertitel (1).mp4");
    EXPECT_EQ(content("clip - Untertitel (1).mp4"), std::string("\0\0\0\0x", 5));
}

TEST_F(DownloadFiles, AbortAndAnUnfinishedFileAtTheEndLeaveNothing) {
    {
        Store store{[this] { return folder.string(); }};
        const std::string cancelled = open(store, "a.mp4");
        EXPECT_TRUE(write(store, cancelled, 0, "part").ok);
        EXPECT_TRUE(store.abort(Json{{"id", cancelled}}).ok);
        EXPECT_FALSE(fs::exists(folder / "a.mp4"));
        EXPECT_TRUE(store.abort(Json{{"id", cancelled}}).ok) << "a second abort changes nothing";
        EXPECT_FALSE(write(store, cancelled, 0, "late").ok) << "an aborted file takes no more writes";

        const std::string kept = open(store, "b.mp4");
        EXPECT_TRUE(store.close(Json{{"id", kept}}).ok);
        const std::string left = open(store, "c.mp4");
        EXPECT_TRUE(write(store, left, 0, "half").ok);
    }
    // The store ended with c.mp4 still open: the app closed during an export.
    EXPECT_TRUE(fs::exists(folder / "b.mp4"));
    EXPECT_FALSE(fs::exists(folder / "c.mp4"));
}

TEST_F(DownloadFiles, RefusesBadRecordsAndUnknownFiles) {
    Store store{[this] { return folder.string(); }};
    const std::string id = open(store, "x.bin");
    const std::string big(max_piece + 3, 'a');
    struct Case {
        Json args;
        const char* error;
    } cases[] = {
        {Json{{"at", 0}, {"data", ""}}, R"(download_write: das Feld "id" fehlt)"},
        {Json{{"id", id}, {"data", ""}}, R"(download_write: das Feld "at" muss eine Byte-Position sein)"},
        {Json{{"id", id}, {"at", -1}, {"data", ""}}, R"(download_write: das Feld "at" muss eine Byte-Position sein)"},
        {Json{{"id", id}, {"at", 1.5}, {"data", ""}}, R"(download_write: das Feld "at" muss eine Byte-Position sein)"},
        {Json{{"id", id}, {"at", "0"}, {"data", ""}}, R"(download_write: das Feld "at" muss eine Byte-Position sein)"},
        {Json{{"id", id}, {"at", 1e300}, {"data", ""}}, R"(download_write: das Feld "at" muss eine Byte-Position sein)"},
        {Json{{"id", id}, {"at", 0}}, R"(download_write: das Feld "data" muss ein Base64-Text sein)"},
        {Json{{"id", id}, {"at", 0}, {"data", "a b="}}, R"(download_write: "data" ist kein gültiger Base64-Text)"},
        {Json{{"id", id}, {"at", 0}, {"data", base64_encode(big)}},
         "download_write: ein Stück darf höchstens 8388608 Bytes haben"},
        {Json{{"id", "999"}, {"at", 0}, {"data", ""}}, "download_write: keine offene Datei mit dieser Kennung"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.dump().substr(0, 80));
        const bridge::Reply r = store.write(c.args);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, c.error);
    }
    EXPECT_EQ(store.close(Json{{"id", "999"}}).error, "download_close: keine offene Datei mit dieser Kennung");
    EXPECT_EQ(store.open(Json::object()).error, R"(download_open: das Feld "name" fehlt)");
    EXPECT_TRUE(store.close(Json{{"id", id}}).ok);
    EXPECT_EQ(content("x.bin"), "") << "refused writes change nothing";
}

TEST_F(DownloadFiles, AFolderThatCannotHoldFilesIsReportedInGerman) {
    fs::create_directories(root);
    std::ofstream(root / "Downloads") << "a file where the folder should be";
    Store store{[this] { return folder.string(); }};
    const bridge::Reply r = store.open(Json{{"name", "clip.mp4"}});
    ASSERT_FALSE(r.ok);
    EXPECT_TRUE(r.error.starts_with("Die Datei konnte im Downloads-Ordner nicht angelegt werden (")) << r.error;
}

}  // namespace
}  // namespace vexlo::download_files
