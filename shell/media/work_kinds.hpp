// The makers of each job kind, one per file; kinds.cpp puts them in its table.
#pragma once

#include <memory>

#include "job.hpp"

namespace vexlo::media {

std::unique_ptr<Work> make_probe_work();
std::unique_ptr<Work> make_export_work();
std::unique_ptr<Work> make_sound_work();
std::unique_ptr<Work> make_recognise_work();
std::unique_ptr<Work> make_convert_work();

}  // namespace vexlo::media
