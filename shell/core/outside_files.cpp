#include "outside_files.hpp"

#include <utility>

namespace vexlo::outside_files {

Hand::Hand(std::shared_ptr<chosen_files::Registry> chosen, std::function<void(const std::string& path)> open)
    : chosen_(std::move(chosen)), open_(std::move(open)) {}

void Hand::hand(const std::vector<std::string>& paths) {
    if (paths.empty()) return;
    for (const std::string& path : paths) chosen_->remember(path);
    waiting_ = paths.front();
    offer();
}

void Hand::page_ready() {
    ready_ = true;
    offer();
}

void Hand::page_gone() { ready_ = false; }

void Hand::offer() {
    if (!ready_ || waiting_.empty()) return;
    open_(std::exchange(waiting_, {}));
}

void install(bridge::Bridge& bridge, std::shared_ptr<Hand> hand) {
    bridge.add("ready_to_open", [hand = std::move(hand)](const bridge::Json&) {
        hand->page_ready();
        return bridge::success();
    });
}

}  // namespace vexlo::outside_files
