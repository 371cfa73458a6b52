// Files handed to the app from outside wait until a page that can open them says so.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "chosen_files.hpp"
#include "outside_files.hpp"

namespace vexlo::outside_files {
namespace {

// Hand splits the work in two: every path goes to the registry at once, while only the first path
// of a hand-over goes to the callback, and that one is held until page_ready().
TEST(OutsideFiles, TheFirstFileWaitsForAReadyPageAndAllAreHandedOver) {
    const auto folder = std::filesystem::temp_directory_path() / ("vexlo-outside-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string a = (folder / "a.mp4").string(), b = (folder / "b.mov").string();
    // The temporary stream closes at the end of the statement, so the bytes are on disk before
    // hand() runs.
    std::ofstream(a) << "aaaa";
    std::ofstream(b) << "bbbbbb";

    auto chosen = std::make_shared<chosen_files::Registry>();
    std::vector<std::string> opened;
    Hand hand{chosen, [&opened](const std::string& path) { opened.push_back(path); }};
    hand.hand({a, b});
    EXPECT_TRUE(opened.empty()) << "no page to open it in yet";
    // Found by name and size: 6 is the length of "bbbbbb". The b file is known here although it
    // was not the one to be opened.
    EXPECT_EQ(chosen->find({"b.mov", 6, std::nullopt}), b) << "handed over, as if chosen";
    hand.page_ready();
    EXPECT_EQ(opened, std::vector<std::string>{a});
    hand.page_ready();
    EXPECT_EQ(opened.size(), 1u) << "opened once";

    hand.hand({b});
    EXPECT_EQ(opened.back(), b) << "a ready page opens the next at once";
    hand.page_gone();
    hand.hand({a});
    EXPECT_EQ(opened.size(), 2u) << "the page that took its place says when it is ready";
    hand.page_ready();
    EXPECT_EQ(opened.back(), a);
    // An empty hand-over opens nothing, so the count stays at three: a, b, a.
    hand.hand({});
    EXPECT_EQ(opened.size(), 3u);
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace vexlo::outside_files
