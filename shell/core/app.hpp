// Application identity and the fixed settings of the main window and its web
// view. Everything here is data fixed at build time; backends read it, they do
// not decide it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vexlo::app {

struct Identity {
    std::string_view product;      // also the window title
    std::string_view version;
    std::string_view company;
    std::string_view app_id;       // reverse-domain identifier
    std::string_view program;      // executable, desktop entry and window class name
    std::string_view package;
    std::string_view description;  // build metadata only, never shown
    std::string_view author;
    std::string_view data_folder;  // per-user folder name for the web view's profile
};

inline constexpr Identity identity{
    .product = "Vexlo Subtitle",
    .version = "1.0.0",
    .company = "ORBIKON",
    .app_id = "de.orbikon.vexlo.subtitle",
    .program = "vexlo-subtitle",
    .package = "vexlo-app",
    .description = "Vexlo App – ORBIKON",
    .author = "ORBIKON",
    .data_folder = "vexlo-subtitle",
};

struct Rgba {
    std::uint8_t r, g, b, a;
};

struct WindowSettings {
    std::string_view label;
    std::string_view title;
    int width;   // inner size when restored, logical pixels
    int height;
    int min_width;
    int min_height;
    bool maximized;
    bool focused;
    bool resizable;
    bool decorated;
    Rgba background;
};

inline constexpr WindowSettings main_window{
    .label = "main",
    .title = identity.product,
    .width = 1440,
    .height = 900,
    .min_width = 960,
    .min_height = 600,
    .maximized = true,
    .focused = true,
    .resizable = true,
    .decorated = true,
    .background = {28, 28, 30, 255},  // #1C1C1E: no white flash before the page paints
};

struct WebViewSettings {
    std::string_view start_path;  // on the app origin
    bool dev_tools;
    bool zoom_hot_keys;
    bool autoplay_without_gesture;
};

inline constexpr WebViewSettings web_view{
    .start_path = "/index.html",
    .dev_tools = false,
    .zoom_hot_keys = false,
    .autoplay_without_gesture = true,
};

// The custom origin the page files are served from. WebKitGTK cannot answer
// http from memory, so it registers its own scheme; location.origin is then
// "vexlo://localhost", a secure context.
inline constexpr std::string_view scheme = "vexlo";
inline constexpr std::string_view origin = "vexlo://localhost";

// The address of a path on the app origin ("/index.html" → "vexlo://localhost/index.html").
std::string origin_url(std::string_view path);

// True when `uri` is a document of the app origin. Anything that merely starts
// with the host name ("vexlo://localhost.example/") is foreign.
bool is_app_uri(std::string_view uri);

using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The per-user data folder of the web view's profile: $XDG_DATA_HOME/<folder>,
// or ~/.local/share/<folder> when XDG_DATA_HOME is unset or not absolute.
// Empty when neither XDG_DATA_HOME nor HOME gives an absolute path.
std::string data_dir(const EnvLookup& env);

// The per-user cache folder: $XDG_CACHE_HOME/<folder> or ~/.cache/<folder>.
std::string cache_dir(const EnvLookup& env);

// The process environment as an EnvLookup.
std::optional<std::string> process_env(std::string_view name);

// True when `dri_dir` (/dev/dri on Linux) holds a DRM render node, that is when
// the machine has a GPU that programs may render with. Without one, OpenGL is
// emulated on the CPU.
bool has_render_node(const std::string& dri_dir);

}  // namespace vexlo::app
