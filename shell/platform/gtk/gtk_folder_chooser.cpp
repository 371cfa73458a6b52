// The system's folder chooser, asked for from a worker thread: the dialog lives
// on the UI thread, and the worker waits for the user's answer.
#include <gtk/gtk.h>

#include <future>
#include <string>

#include "../web_host.hpp"

namespace vexlo::platform {
namespace {

struct Ask {
    std::string title;
    std::promise<std::optional<std::string>> answer;
};

void answered(GtkNativeDialog* dialog, gint response, gpointer data) {
    auto* ask = static_cast<Ask*>(data);
    std::optional<std::string> folder;
    if (response == GTK_RESPONSE_ACCEPT) {
        if (gchar* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
            folder = path;
            g_free(path);
        }
    }
    ask->answer.set_value(std::move(folder));
    g_object_unref(dialog);
}

// The app's window, for the dialog to stand over.
GtkWindow* main_window() {
    GList* windows = gtk_window_list_toplevels();
    GtkWindow* found = nullptr;
    for (GList* w = windows; w && !found; w = w->next)
        if (gtk_widget_get_visible(GTK_WIDGET(w->data))) found = GTK_WINDOW(w->data);
    g_list_free(windows);
    return found;
}

gboolean show(gpointer data) {
    auto* ask = static_cast<Ask*>(data);
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(ask->title.c_str(), main_window(),
                                                               GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Wählen", "_Abbrechen");
    gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog), TRUE);
    // Opens in the home folder: GTK's own start, "Recent", lists files, not folders.
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), g_get_home_dir());
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    g_signal_connect(dialog, "response", G_CALLBACK(answered), ask);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
    return G_SOURCE_REMOVE;
}

}  // namespace

std::optional<std::string> choose_folder(const std::string& title) {
    Ask ask{title, {}};
    auto answer = ask.answer.get_future();
    g_main_context_invoke(nullptr, show, &ask);
    return answer.get();
}

}  // namespace vexlo::platform
