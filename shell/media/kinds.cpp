// The job kinds the media process runs, by the name the job record gives ("kind").
// A kind added here needs nothing else of the framework (see job.hpp).
#include <string_view>

#include "work_kinds.hpp"

namespace vexlo::media {

namespace {

struct Kind {
    std::string_view name;
    std::unique_ptr<Work> (*make)();
};

constexpr Kind kinds[] = {
    {"probe", make_probe_work},
    {"export", make_export_work},
    {"sound", make_sound_work},
    {"recognise", make_recognise_work},
    {"convert", make_convert_work},
};

}  // namespace

std::unique_ptr<Work> make_work(const std::string& kind) {
    for (const Kind& k : kinds)
        if (k.name == kind) return k.make();
    return nullptr;
}

}  // namespace vexlo::media
