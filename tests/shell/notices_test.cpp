// The records the shell pushes to the page on its own.
#include <gtest/gtest.h>


#include "notices.hpp"

namespace vexlo::notices {
namespace {

using downloads::Failure;

TEST(Notices, ReloadedPage) { EXPECT_EQ(reloaded().dump(), R"({"kind":"reloaded"})"); }

TEST(Notices, DownloadEndsSavedOrWithTheReasonItWasNot) {
    struct Case {
        downloads::Outcome outcome;
        const char* json;
    } cases[] = {
        {{"Film.srt", "Film (1).srt", Failure::none}, R"({"kind":"download","name":"Film.srt","ok":true,"savedAs":"Film (1).srt"})"},
        {{"Film.srt", "", Failure::name_too_long}, R"({"kind":"download","name":"Film.srt","ok":false,"reason":"name-too-long"})"},
        {{"Film.srt", "", Failure::folder_unusable}, R"({"kind":"download","name":"Film.srt","ok":false,"reason":"folder-unusable"})"},
        {{"Film.srt", "", Failure::no_free_name}, R"({"kind":"download","name":"Film.srt","ok":false,"reason":"no-free-name"})"},
        {{"Film.srt", "", Failure::interrupted}, R"({"kind":"download","name":"Film.srt","ok":false,"reason":"interrupted"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(download(c.outcome).dump(), c.json);
    }
}

}  // namespace
}  // namespace vexlo::notices
