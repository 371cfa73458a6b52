// The page scripts the shell injects, kept as .js files and built in as text.
#pragma once

#include <string>
#include <string_view>

namespace vexlo::scripts {

// A function expression taking the bridge token (see bridge.js).
extern const std::string_view bridge_js;
// The desktop adaptation script.
extern const std::string_view adapt_js;

// The bridge shim as a runnable script, bound to `token`.
std::string bridge_with_token(std::string_view token);

}  // namespace vexlo::scripts
