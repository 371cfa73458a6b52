#include "downloads.hpp"

#include <cerrno>
#include <cstdio>
#include <system_error>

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

Reservation reserve(const std::string& folder, std::string_view name) {
    constexpr int max_tries = 10000;
    for (int n = 0; n < max_tries; ++n) {
        const std::string path = folder + "/" + numbered(name, n);
        errno = 0;
        // "x": create only, never open an existing file (C11).
        if (std::FILE* file = std::fopen(path.c_str(), "wbx")) {
            std::fclose(file);
            return {path, Failure::none, {}};
        }
        if (errno != EEXIST) {
            const Failure failure = errno == ENAMETOOLONG ? Failure::name_too_long : Failure::folder_unusable;
            return {{}, failure, std::generic_category().message(errno)};
        }
    }
    return {{}, Failure::no_free_name, "kein freier Dateiname"};
}

}  // namespace vexlo::downloads
