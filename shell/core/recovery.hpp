// When the web process of the page dies (a crash, or the memory limit), the
// shell loads the page again. A page that dies again and again right after
// loading would otherwise reload forever and keep the machine busy.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>

namespace vexlo::recovery {

using Clock = std::chrono::steady_clock;

class ReloadGuard {
public:
    ReloadGuard(std::size_t max_reloads, Clock::duration window) : max_(max_reloads), window_(window) {}

    // True when another reload may happen at `now`; counts it when it may.
    bool allow(Clock::time_point now);

private:
    std::size_t max_;
    Clock::duration window_;
    std::deque<Clock::time_point> recent_;
};

}  // namespace vexlo::recovery
