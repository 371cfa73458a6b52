#include "gtk_downloads.hpp"

#include <string>

#include <glib/gstdio.h>

#include "../../core/downloads.hpp"
#include "../web_host.hpp"

namespace vexlo::platform::gtk {

namespace {

void forget_failed(WebKitDownload* download, GError*, gpointer) {
    // The reserved file is ours; do not leave an empty one behind.
    if (const char* path = webkit_download_get_destination(download)) g_unlink(path);
}

gboolean decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
    const std::string folder = downloads_folder();
    g_mkdir_with_parents(folder.c_str(), 0755);
    std::string error;
    const std::string path = downloads::reserve(folder, downloads::safe_name(suggested ? suggested : ""), error);
    if (path.empty()) {
        g_warning("download refused: %s in %s", error.c_str(), folder.c_str());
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
