#pragma once

#include <webkit2/webkit2.h>

#include <functional>

#include "../../core/downloads.hpp"

namespace vexlo::platform::gtk {

using DownloadReport = std::function<void(downloads::Outcome outcome)>;

// Saves every download of `context` to the user's Downloads folder under the
// suggested name, never overwriting: " (1)", " (2)" … are added instead.
// Without this WebKit would write into the home folder and replace files.
// How each download ended goes to `*report` (which must outlive the context;
// an empty function hears nothing).
void save_downloads_to_user_folder(WebKitWebContext* context, const DownloadReport* report);

}  // namespace vexlo::platform::gtk
