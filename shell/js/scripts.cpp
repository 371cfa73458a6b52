#include "scripts.hpp"

namespace vexlo::scripts {

std::string bridge_with_token(std::string_view token) {
    // The token is hex, so it needs no escaping inside the string literal.
    std::string script = "(";
    script += bridge_js;
    script += ")(\"";
    script += token;
    script += "\");";
    return script;
}

}  // namespace vexlo::scripts
