#pragma once

#include <webkit2/webkit2.h>

namespace vexlo::platform::gtk {

// Saves every download of `context` to the user's Downloads folder under the
// suggested name, never overwriting: " (1)", " (2)" … are added instead.
// Without this WebKit would write into the home folder and replace files.
void save_downloads_to_user_folder(WebKitWebContext* context);

}  // namespace vexlo::platform::gtk
