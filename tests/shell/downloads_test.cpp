// Names of files the page downloads.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace vexlo::downloads
