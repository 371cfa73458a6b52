// How often a page whose web process died is loaded again.
#include <gtest/gtest.h>

#include "recovery.hpp"

namespace vexlo::recovery {
namespace {

using std::chrono::seconds;

TEST(ReloadGuard, StopsAPageThatKeepsDyingAndForgivesOldCrashes) {
    ReloadGuard guard{3, seconds(60)};
    const Clock::time_point t0{};
    struct Step {
        int at;  // seconds after t0
        bool allowed;
    } steps[] = {
        {0, true}, {10, true}, {20, true},
        {30, false},  // the fourth within a minute
        {59, false},
        {60, true},   // the first has left the window
        {61, false},
        {200, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.at);
        EXPECT_EQ(guard.allow(t0 + seconds(s.at)), s.allowed);
    }
}

}  // namespace
}  // namespace vexlo::recovery
