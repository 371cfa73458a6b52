// The page scripts the shell injects, kept as .js files and built in as text.
#pragma once

#include <string>
#include <string_view>

namespace vexlo::scripts {

// A function expression taking the bridge token and the machine record (see bridge.js).
extern const std::string_view bridge_js;
// The desktop adaptation script.
extern const std::string_view adapt_js;

// The bridge shim as a runnable script, bound to `token` and carrying
// `info_json` (a JSON text with only ASCII characters) as __shellBridge.info.
std::string bridge_with(std::string_view token, std::string_view info_json);

// A script that hands one notice (a JSON object text with only ASCII
// characters) to the page's listeners (see bridge.js).
std::string notice_call(std::string_view notice_json);

}  // namespace vexlo::scripts
