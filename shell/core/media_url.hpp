// `media_url` {file: {name, size, modified}}: the addresses under which the page
// reads a file the user handed over (chosen in the shell's file chooser, dropped
// onto the window, or named on the command line), so that its player reads the
// file by byte ranges instead of a copy of it. The file is named as the page
// knows it; a file the user did not hand over is refused ("unbekannte Quelle").
// The result: {url, player}, `url` on the app's own origin, `player` where the
// web view's media player can read it (the same on engines that play the app's
// own scheme).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "bridge.hpp"
#include "chosen_files.hpp"
#include "served_files.hpp"

namespace vexlo::media_url {

struct Places {
    std::string origin;                          // the app's origin, "vexlo://localhost"
    std::function<std::string()> player_origin;  // where the player reads served files; empty: the origin
};

bridge::Reply media_url(const bridge::Json& args, const chosen_files::Registry& chosen, served_files::Registry& served,
                        const Places& places);

void install(bridge::Bridge& bridge, std::shared_ptr<const chosen_files::Registry> chosen,
             std::shared_ptr<served_files::Registry> served, Places places);

}  // namespace vexlo::media_url
