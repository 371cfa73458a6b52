// Files the user hands to the page: the chooser a page's file input opens and
// files dropped onto the web view. The page gets them as WebKit gives them; the
// shell also learns their paths (for the native export), which the page never does.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <vector>

namespace vexlo::platform::gtk {

using FilesChosen = std::function<void(const std::vector<std::string>& paths)>;

// What the view's file choosers are answered with.
struct Choosers {
    FilesChosen on_chosen;
    // A file handed to the app from outside: the next chooser the page opens
    // before `until` (g_get_monotonic_time) is answered with it, without a dialog.
    std::string handed_over;
    gint64 until = 0;
};

// Answers the view's file chooser requests with a chooser of the shell's own
// (or with the file handed over) and watches drops. `choosers` must outlive the view.
void hand_over_files(WebKitWebView* view, Choosers* choosers);

}  // namespace vexlo::platform::gtk
