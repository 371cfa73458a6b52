// Records the shell pushes to the page on its own, without being asked: the
// page was loaded again after its web process died, a download ended. The
// page shows them in its status line.
#pragma once

#include "bridge.hpp"
#include "downloads.hpp"

namespace vexlo::notices {

// {"kind": "reloaded"}
bridge::Json reloaded();

// {"kind": "download", "name": …, "ok": true, "savedAs": …}
// {"kind": "download", "name": …, "ok": false, "reason": "name-too-long" | "folder-unusable" | "no-free-name" | "interrupted"}
bridge::Json download(const downloads::Outcome& outcome);

}  // namespace vexlo::notices
