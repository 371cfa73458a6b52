// The local engine's work in the media process: the LocalJobs the app installs
// when its start-up probe found the media process running. Each job is one fresh
// `vexlo-media` child (media_process.hpp) that gets only descriptors:
//   - recognise: the model file from the store (read-only) and the memfd of the
//     video's decoded samples (read-only), which the sound commands keep; a video
//     not decoded yet is decoded first through them;
//   - convert: each file of a checkpoint folder, or the picked whisper.cpp file
//     (read-only), and the one ".part" it writes, which the model job then names or
//     removes.
// Progress comes as frames; a cancel kills the child at once; a crash or a hang
// (media_process.hpp's stall limit) ends the job with a German sentence, and the
// next job starts a fresh child.
#pragma once

#include <memory>

#include "local_engine.hpp"
#include "sound_commands.hpp"

namespace vexlo::local_engine {

std::shared_ptr<LocalJobs> media_jobs(std::shared_ptr<sound::Commands> sounds);

}  // namespace vexlo::local_engine
