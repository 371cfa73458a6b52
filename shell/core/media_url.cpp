/*
 * Turns the page's record of a file into two addresses for one served name: the record is read,
 * its path looked up among the chosen files and that path registered with the served files, and
 * the first step that fails ends the call with a failure reply.
 */
#include "media_url.hpp"


namespace vexlo::media_url {

bridge::Reply media_url(const bridge::Json& args, const chosen_files::Registry& chosen, served_files::Registry& served,
                        const Places& places) {
    const std::string cmd = "media_url";
    if (!args.is_object()) return bridge::failure(cmd + ": die Argumente müssen ein Objekt sein");
    const auto file = args.find("file");
    chosen_files::Known known;
    if (const std::string wrong = chosen_files::read_known(file == args.end() ? bridge::Json() : *file, known);
        !wrong.empty())
        return bridge::failure(cmd + ": das Feld \"" + wrong + "\" fehlt oder hat einen falschen Wert");
    const std::string path = chosen.find(known);
    if (path.empty()) return bridge::failure("unbekannte Quelle");
    const std::string name = served.add_path(path, served_files::video_type(known.name));
    if (name.empty()) return bridge::failure("unbekannte Quelle");
    const std::string address = std::string{served_files::prefix} + name;
    // Asked on each call, not in install(); an unset function and an empty answer both fall back
    // to the app's origin.
    const std::string player = places.player_origin ? places.player_origin() : std::string{};
    return bridge::success({{"url", places.origin + address}, {"player", (player.empty() ? places.origin : player) + address}});
}

void install(bridge::Bridge& bridge, std::shared_ptr<const chosen_files::Registry> chosen,
             std::shared_ptr<served_files::Registry> served, Places places) {
    // The handler holds both registries by shared_ptr, so they live at least as long as it does.
    bridge.add("media_url", [chosen = std::move(chosen), served = std::move(served),
                             places = std::move(places)](const bridge::Json& args) {
        return media_url(args, *chosen, *served, places);
    });
}

}  // namespace vexlo::media_url
