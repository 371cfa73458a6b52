// Files handed to the app from outside: named on its command line, given to a
// later start of the program, or opened with it from a file manager. They are
// the user's as if chosen in the app: remembered among the chosen files, and
// the first of them is opened in the page, once a page that can open it has
// said so (`ready_to_open`); before that (the start page, a page still
// loading) it waits.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bridge.hpp"
#include "chosen_files.hpp"

namespace vexlo::outside_files {

class Hand {
public:
    // `open` opens one file in the page (the host answers the page's video
    // chooser with it); it runs on the UI thread.
    Hand(std::shared_ptr<chosen_files::Registry> chosen, std::function<void(const std::string& path)> open);

    // Files handed over (absolute paths).
    void hand(const std::vector<std::string>& paths);
    // The page can open files now (`ready_to_open`).
    void page_ready();
    // The page is gone; the next one says when it is ready.
    void page_gone();

private:
    void offer();

    std::shared_ptr<chosen_files::Registry> chosen_;
    std::function<void(const std::string& path)> open_;
    std::string waiting_;
    bool ready_ = false;
};

// `ready_to_open` {}: null; the page opens a file handed over from outside now, if one waits.
void install(bridge::Bridge& bridge, std::shared_ptr<Hand> hand);

}  // namespace vexlo::outside_files
