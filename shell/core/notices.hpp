// Records the shell pushes to the page on its own, without being asked: the
// page was loaded again after its web process died, a download ended (the page
// shows these in its status line), a file was handed to the app from outside.
#pragma once

#include "bridge.hpp"
#include "downloads.hpp"

namespace vexlo::notices {

// {"kind": "reloaded"}
bridge::Json reloaded();

// {"kind": "open"}: a file was handed to the app from outside; the page opens its
// video chooser, which the shell answers with that file.
bridge::Json open();

// {"kind": "download", "name": …, "ok": true, "savedAs": …}
// {"kind": "download", "name": …, "ok": false, "reason": "name-too-long" | "folder-unusable" | "no-free-name" | "interrupted"}
bridge::Json download(const downloads::Outcome& outcome);

}  // namespace vexlo::notices
