// Names of files the page downloads.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "downloads.hpp"

namespace vexlo::downloads {
namespace {

TEST(DownloadNames, StayInsideTheDownloadsFolder) {
    struct Case {
        const char* suggested;
        const char* name;
    } cases[] = {
        {"Video.srt", "Video.srt"},
        {"Mein Film – Untertitel.mp4", "Mein Film – Untertitel.mp4"},
        {"../../.bashrc", ".bashrc"},
        {"/etc/passwd", "passwd"},
        {"a\\b\\c.txt", "c.txt"},
        {"dir/", "Download"},
        {"..", "Download"},
        {".", "Download"},
        {"", "Download"},
        {"line\nbreak\t.srt", "linebreak.srt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.suggested);
        EXPECT_EQ(safe_name(c.suggested), c.name);
    }
}

TEST(DownloadNames, NumberBeforeTheExtension) {
    struct Case {
        const char* name;
        int n;
        const char* numbered;
    } cases[] = {
        {"video.mp4", 0, "video.mp4"},
        {"video.mp4", 1, "video (1).mp4"},
        {"video.mp4", 12, "video (12).mp4"},
        {"archiv.tar.gz", 2, "archiv.tar (2).gz"},
        {"README", 1, "README (1)"},
        {".hidden", 1, ".hidden (1)"},
        {"Untertitel.de.srt", 3, "Untertitel.de (3).srt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.numbered);
        EXPECT_EQ(numbered(c.name, c.n), c.numbered);
    }
}

TEST(DownloadNames, ReserveTakesTheFirstFreeNameOrSaysWhyNot) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("vexlo-reserve-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::ofstream{folder / "Film.srt"} << "taken";
    std::ofstream{folder / "not-a-folder"} << "a file";

    struct Case {
        fs::path folder;
        std::string name;
        std::string path;  // empty when nothing may be made
        Failure failure;
    } cases[] = {
        {folder, "Neu.srt", (folder / "Neu.srt").string(), Failure::none},
        {folder, "Film.srt", (folder / "Film (1).srt").string(), Failure::none},
        {folder, std::string(300, 'x') + ".srt", "", Failure::name_too_long},
        {folder / "not-a-folder", "Film.srt", "", Failure::folder_unusable},
        {folder / "missing", "Film.srt", "", Failure::folder_unusable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.substr(0, 20) + " in " + c.folder.string());
        const Reservation place = reserve(c.folder.string(), c.name);
        EXPECT_EQ(place.path, c.path);
        EXPECT_EQ(place.failure, c.failure);
        EXPECT_EQ(place.error.empty(), c.failure == Failure::none);
        if (!c.path.empty()) EXPECT_TRUE(fs::exists(c.path));
    }
    fs::remove_all(folder);
}

}  // namespace
}  // namespace vexlo::downloads
