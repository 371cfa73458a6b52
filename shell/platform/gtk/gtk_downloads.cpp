#include "gtk_downloads.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include <glib/gstdio.h>

#include "../../core/downloads.hpp"

namespace vexlo::platform::gtk {

namespace {

// The user's Downloads folder (XDG_DOWNLOAD_DIR), or ~/Downloads when the user
// has none configured.
std::string downloads_folder() {
    if (const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) return dir;
    return std::string{g_get_home_dir()} + "/Downloads";
}

// Creates the first free "<name>", "<name> (1)", … in `folder` and returns its
// path, empty when none could be created. Creating the file (O_EXCL) reserves
// the name, so two downloads of the same name at once still get two files.
std::string reserve_path(const std::string& folder, const std::string& name) {
    constexpr int max_tries = 10000;
    for (int n = 0; n < max_tries; ++n) {
        const std::string path = folder + "/" + downloads::numbered(name, n);
        const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        if (errno != EEXIST) return {};
    }
    return {};
}

void forget_failed(WebKitDownload* download, GError*, gpointer) {
    // The reserved file is ours; do not leave an empty one behind.
    if (const char* path = webkit_download_get_destination(download)) g_unlink(path);
}

gboolean decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
    const std::string folder = downloads_folder();
    g_mkdir_with_parents(folder.c_str(), 0755);
    const std::string path = reserve_path(folder, downloads::safe_name(suggested ? suggested : ""));
    if (path.empty()) {
        g_warning("download refused: no free file name in %s", folder.c_str());
        webkit_download_cancel(download);
        return TRUE;
    }
    // Overwriting is allowed only because the file at `path` is the empty one
    // reserved above.
    webkit_download_set_allow_overwrite(download, TRUE);
    webkit_download_set_destination(download, path.c_str());
    g_signal_connect(download, "failed", G_CALLBACK(forget_failed), nullptr);
    return TRUE;
}

void download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
    g_signal_connect(download, "decide-destination", G_CALLBACK(decide_destination), nullptr);
}

}  // namespace

void save_downloads_to_user_folder(WebKitWebContext* context) {
    g_signal_connect(context, "download-started", G_CALLBACK(download_started), nullptr);
}

}  // namespace vexlo::platform::gtk
