#include "notices.hpp"

namespace vexlo::notices {

namespace {

const char* reason(downloads::Failure failure) {
    switch (failure) {
    case downloads::Failure::name_too_long: return "name-too-long";
    case downloads::Failure::folder_unusable: return "folder-unusable";
    case downloads::Failure::no_free_name: return "no-free-name";
    default: return "interrupted";
    }
}

}  // namespace

bridge::Json reloaded() { return {{"kind", "reloaded"}}; }

bridge::Json open() { return {{"kind", "open"}}; }

bridge::Json download(const downloads::Outcome& outcome) {
    bridge::Json out = {{"kind", "download"}, {"name", outcome.name}, {"ok", outcome.failure == downloads::Failure::none}};
    if (outcome.failure == downloads::Failure::none)
        out["savedAs"] = outcome.saved_as;
    else
        out["reason"] = reason(outcome.failure);
    return out;
}

}  // namespace vexlo::notices
