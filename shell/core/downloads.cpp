#include "downloads.hpp"

#include <cerrno>

namespace vexlo::downloads {

std::string safe_name(std::string_view suggested) {
    const auto slash = suggested.find_last_of("/\\");
    if (slash != std::string_view::npos) suggested.remove_prefix(slash + 1);
    std::string name;
    for (char c : suggested)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) name += c;
    if (name.empty() || name == "." || name == "..") return "Download";
    return name;
}

std::string numbered(std::string_view name, int n) {
    if (n <= 0) return std::string{name};
    const std::string suffix = " (" + std::to_string(n) + ")";
    const auto dot = name.rfind('.');
    // A leading dot starts a hidden name, not an extension.
    if (dot == std::string_view::npos || dot == 0) return std::string{name} + suffix;
    return std::string{name.substr(0, dot)} + suffix + std::string{name.substr(dot)};
}

Failure failure_from_errno(int error) {
    return error == ENAMETOOLONG ? Failure::name_too_long : Failure::folder_unusable;
}

}  // namespace vexlo::downloads
