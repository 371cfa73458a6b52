#include "scripts.hpp"

namespace vexlo::scripts {

// JSON with only ASCII characters is a valid script expression as it stands
// (no line or paragraph separators, nothing to escape).
std::string bridge_with(std::string_view token, std::string_view info_json) {
    // The token is hex, so it needs no escaping inside the string literal.
    std::string script = "(";
    script += bridge_js;
    script += ")(\"";
    script += token;
    script += "\", ";
    script += info_json;
    script += ");";
    return script;
}

std::string notice_call(std::string_view notice_json) {
    std::string script = "window.__shellNotice && window.__shellNotice(";
    script += notice_json;
    script += ");";
    return script;
}

}  // namespace vexlo::scripts
