#include "gtk_files.hpp"

#include <gtk/gtk.h>

#include <utility>

namespace vexlo::platform::gtk {

namespace {

struct Choice {
    WebKitFileChooserRequest* request;
    const FilesChosen* on_chosen;
};

void chooser_answered(GtkNativeDialog* dialog, gint response, gpointer data) {
    auto* choice = static_cast<Choice*>(data);
    if (response == GTK_RESPONSE_ACCEPT) {
        std::vector<std::string> paths;
        GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
        for (GSList* f = files; f; f = f->next) paths.emplace_back(static_cast<char*>(f->data));
        g_slist_free_full(files, g_free);
        if (*choice->on_chosen) (*choice->on_chosen)(paths);
        std::vector<const gchar*> names;
        for (const std::string& p : paths) names.push_back(p.c_str());
        names.push_back(nullptr);
        webkit_file_chooser_request_select_files(choice->request, names.data());
    } else {
        webkit_file_chooser_request_cancel(choice->request);
    }
    g_object_unref(choice->request);
    delete choice;
    g_object_unref(dialog);
}

gboolean run_chooser(WebKitWebView* view, WebKitFileChooserRequest* request, gpointer data) {
    auto* choosers = static_cast<Choosers*>(data);
    const FilesChosen* on_chosen = &choosers->on_chosen;
    if (!choosers->handed_over.empty()) {
        const std::string path = std::exchange(choosers->handed_over, {});
        if (g_get_monotonic_time() < choosers->until) {
            if (*on_chosen) (*on_chosen)({path});
            const gchar* names[] = {path.c_str(), nullptr};
            webkit_file_chooser_request_select_files(request, names);
            return TRUE;
        }
    }
    const gboolean many = webkit_file_chooser_request_get_select_multiple(request);
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        many ? "Dateien auswählen" : "Datei auswählen", gtk_widget_is_toplevel(top) ? GTK_WINDOW(top) : nullptr,
        GTK_FILE_CHOOSER_ACTION_OPEN, "_Öffnen", "_Abbrechen");
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), many);
    gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog), TRUE);
    if (GtkFileFilter* filter = webkit_file_chooser_request_get_mime_types_filter(request)) {
        g_object_ref(filter);
        gtk_file_chooser_set_filter(GTK_FILE_CHOOSER(dialog), filter);
        g_object_unref(filter);
    }
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    auto* choice = new Choice{WEBKIT_FILE_CHOOSER_REQUEST(g_object_ref(request)), on_chosen};
    g_signal_connect(dialog, "response", G_CALLBACK(chooser_answered), choice);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
    return TRUE;
}

// Runs before WebKit's own handler, which hands the dropped files to the page.
void dropped(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* data, guint, guint, gpointer choosers) {
    gchar** uris = gtk_selection_data_get_uris(data);
    if (!uris) return;
    std::vector<std::string> paths;
    for (gchar** uri = uris; *uri; ++uri) {
        if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
            paths.emplace_back(path);
            g_free(path);
        }
    }
    g_strfreev(uris);
    const auto& chosen = static_cast<Choosers*>(choosers)->on_chosen;
    if (!paths.empty() && chosen) chosen(paths);
}

}  // namespace

void hand_over_files(WebKitWebView* view, Choosers* choosers) {
    g_signal_connect(view, "run-file-chooser", G_CALLBACK(run_chooser), choosers);
    g_signal_connect(view, "drag-data-received", G_CALLBACK(dropped), choosers);
}

}  // namespace vexlo::platform::gtk
