#pragma once

#include <string>
#include <string_view>

namespace vexlo {

// Standard alphabet with "=" padding (RFC 4648, section 4): the form
// the page's atob() reads back.
std::string base64_encode(std::string_view bytes);

}  // namespace vexlo
