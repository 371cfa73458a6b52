#include "recovery.hpp"

namespace vexlo::recovery {

bool ReloadGuard::allow(Clock::time_point now) {
    while (!recent_.empty() && now - recent_.front() >= window_) recent_.pop_front();
    if (recent_.size() >= max_) return false;
    recent_.push_back(now);
    return true;
}

}  // namespace vexlo::recovery
