// Gives the web view's processes the app's font stand-ins (see font_stand_ins.hpp)
// through FONTCONFIG_FILE, which they inherit.
#include <fontconfig/fontconfig.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "../../core/font_stand_ins.hpp"
#include "../web_host.hpp"

namespace vexlo::platform {
namespace {

// The family fontconfig gives for `family`, as a font list asking for it gets it.
std::string matched_family(const char* family) {
    std::string result;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult outcome;
    if (FcPattern* match = FcFontMatch(nullptr, pattern, &outcome)) {
        FcChar8* name = nullptr;
        if (FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch) result = reinterpret_cast<char*>(name);
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return result;
}

}  // namespace

void use_font_stand_ins(const std::string& cache_dir) {
    if (cache_dir.empty()) return;
    const fonts::StandIns stand_ins{matched_family("Arial"), matched_family("monospace")};
    if (stand_ins.sans.empty() && stand_ins.mono.empty()) return;
    const char* configured = std::getenv("FONTCONFIG_FILE");
    const std::string file = cache_dir + "/fonts.conf";
    std::error_code error;
    std::filesystem::create_directories(cache_dir, error);
    {
        std::ofstream out{file, std::ios::trunc};
        out << fonts::fontconfig_file(stand_ins, configured && *configured ? configured : "fonts.conf");
        if (!out.flush()) return;  // fonts are looked up as before
    }
    setenv("FONTCONFIG_FILE", file.c_str(), 1);
}

}  // namespace vexlo::platform
