// The user's folders as GLib knows them (XDG user directories).
#include <glib.h>

#include <string>

#include "../web_host.hpp"

namespace vexlo::platform {

std::string downloads_folder() {
    // Thread-safe: the bridge's file commands ask from worker threads.
    if (const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) return dir;
    return std::string{g_get_home_dir()} + "/Downloads";
}

}  // namespace vexlo::platform
