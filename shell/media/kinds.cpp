// The job kinds the media process runs, by the name the job record gives ("kind").
// A kind added here needs nothing else of the framework (see job.hpp). Slots known
// to come: "recognise" (speech recognition with whisper.cpp on the samples of a
// "sound" job, its memfd handed over as the input) and "convert" (a model folder
// turned into the engine's format; the folder's files handed over as descriptors).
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
};

}  // namespace

std::unique_ptr<Work> make_work(const std::string& kind) {
    for (const Kind& k : kinds)
        if (k.name == kind) return k.make();
    return nullptr;
}

}  // namespace vexlo::media
