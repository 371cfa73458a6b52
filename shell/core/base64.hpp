#pragma once

#include <string>
#include <string_view>

namespace vexlo {

// Standard alphabet with "=" padding (RFC 4648, section 4): the form
// the page's atob() reads back.
std::string base64_encode(std::string_view bytes);

// The bytes of standard Base64 text with its "=" padding, as the page's btoa()
// and FileReader write it; false for any other text (wrong length, characters
// outside the alphabet, padding inside the text or bits left over after it).
bool base64_decode(std::string_view text, std::string& bytes);

}  // namespace vexlo
