#include "media.hpp"

namespace vexlo::media {

namespace {

bridge::Json text_or_null(const std::string& text) { return text.empty() ? bridge::Json(nullptr) : bridge::Json(text); }

}  // namespace

bridge::Json to_json(const Report& report) {
    bridge::Json out = bridge::Json::object();
    for (const Finding& f : report)
        out[f.key] = {{"element", text_or_null(f.element)}, {"package", text_or_null(f.package)}};
    return out;
}

std::vector<std::string> missing_lines(const Report& report) {
    std::vector<std::string> lines;
    for (const Finding& f : report) {
        if (!f.element.empty()) continue;
        std::string line = "Auf diesem Rechner fehlt ein " + f.label;
        if (!f.package.empty()) line += " (Paket " + f.package + " installieren)";
        lines.push_back(line + ".");
    }
    return lines;
}

}  // namespace vexlo::media
