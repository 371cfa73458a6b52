#pragma once

namespace vexlo {

// How a long job the page started over the bridge stands (an export, a decoding, a
// recognition, a model download). The page reads these names in every job's status.
enum class JobState { running, done, failed, cancelled };

constexpr const char* job_state_name(JobState state) {
    switch (state) {
    case JobState::running: return "running";
    case JobState::done: return "done";
    case JobState::failed: return "failed";
    case JobState::cancelled: return "cancelled";
    }
    return "failed";
}

}  // namespace vexlo
