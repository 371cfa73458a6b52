#include "gtk_downloads.hpp"

#include <string>

#include <glib/gstdio.h>

#include "../web_host.hpp"

namespace vexlo::platform::gtk {

namespace {

// One download on its way: what it was asked to be called and where it ends up.
struct Transfer {
    const DownloadReport* report;
    downloads::Outcome outcome;
    bool reported = false;
};

void tell(Transfer* transfer) {
    if (transfer->reported) return;
    transfer->reported = true;
    if (*transfer->report) (*transfer->report)(transfer->outcome);
}

void failed(WebKitDownload* download, GError*, gpointer data) {
    auto* transfer = static_cast<Transfer*>(data);
    // The reserved file is ours; do not leave an empty one behind.
    if (!transfer->outcome.saved_as.empty())
        if (const char* path = webkit_download_get_destination(download)) g_unlink(path);
    transfer->outcome.saved_as.clear();
    if (transfer->outcome.failure == downloads::Failure::none) transfer->outcome.failure = downloads::Failure::interrupted;
    tell(transfer);
}

// Also emitted after "failed"; only a download that did not fail was saved.
void finished(WebKitDownload*, gpointer data) { tell(static_cast<Transfer*>(data)); }

gboolean decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
    auto* transfer = static_cast<Transfer*>(data);
    const std::string folder = downloads_folder();
    transfer->outcome.name = downloads::safe_name(suggested ? suggested : "");
    g_mkdir_with_parents(folder.c_str(), 0755);
    const downloads::Reservation place = downloads::reserve(folder, transfer->outcome.name);
    if (place.path.empty()) {
        g_warning("download of \"%s\" refused: no file can be made in %s", transfer->outcome.name.c_str(), folder.c_str());
        transfer->outcome.failure = place.failure;
        webkit_download_cancel(download);
        return TRUE;
    }
    // Overwriting is allowed only because the file at `path` is the empty one
    // reserved above.
    webkit_download_set_allow_overwrite(download, TRUE);
    webkit_download_set_destination(download, place.path.c_str());
    transfer->outcome.saved_as = place.path.substr(folder.size() + 1);
    return TRUE;
}

void download_started(WebKitWebContext*, WebKitDownload* download, gpointer report) {
    auto* transfer = new Transfer{static_cast<const DownloadReport*>(report), {}};
    g_object_set_data_full(G_OBJECT(download), "vexlo-transfer", transfer,
                           [](gpointer data) { delete static_cast<Transfer*>(data); });
    g_signal_connect(download, "decide-destination", G_CALLBACK(decide_destination), transfer);
    g_signal_connect(download, "failed", G_CALLBACK(failed), transfer);
    g_signal_connect(download, "finished", G_CALLBACK(finished), transfer);
}

}  // namespace

void save_downloads_to_user_folder(WebKitWebContext* context, const DownloadReport* report) {
    g_signal_connect(context, "download-started", G_CALLBACK(download_started), const_cast<DownloadReport*>(report));
}

}  // namespace vexlo::platform::gtk
