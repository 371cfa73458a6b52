// The one interface between the shell and a native web view. Each operating
// system has exactly one implementation, chosen by the build, so callers never
// branch on the platform. A backend only translates: which documents may talk
// to the shell, what is served and what is injected all come in through
// HostConfig.
//
// Threading: every callback in HostConfig and every `done`/`started` callback
// runs on the UI thread. Engines that create their web view asynchronously
// (WebView2 builds its environment and controller in the background) finish
// start-up through `started`, so the interface has no return value for it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../core/app.hpp"
#include "../core/downloads.hpp"
#include "../core/media.hpp"
#include "../core/served_files.hpp"

namespace vexlo::platform {

// One answer of the custom origin: the body, or a file streamed from its descriptor.
struct Response {
    std::string body;
    std::string content_type;
    int status = 200;
    int file = -1;  // when 0 or more: the body is this file's `file_size` bytes; the backend closes it
    std::uint64_t file_size = 0;
};

// Delivers a reply text to the document that posted a message, exactly once,
// on the UI thread. (WebKitGTK answers through its reply-carrying message;
// WebView2 would post the text back with PostWebMessageAsString.)
using Answer = std::function<void(std::string reply)>;

struct HostConfig {
    app::WindowSettings window;
    app::WebViewSettings web_view;
    std::string data_dir;   // the web view's persistent profile
    std::string cache_dir;  // disposable caches
    std::string start_url;

    // The app's own origin ("scheme://host"), answered from memory.
    std::string scheme;
    std::string origin;
    // True when an address is a document of the app origin.
    std::function<bool(std::string_view uri)> is_app_uri;

    // Answers a request on the app origin; `path` is the request's path as
    // sent (still percent-encoded, without query or fragment).
    std::function<Response(std::string_view path)> serve;

    // The files served to the page by name (core/served_files.hpp): requests
    // for paths under /media/ on the app origin are answered from here, by
    // byte ranges, and so are those of the player where it reads them elsewhere.
    std::shared_ptr<const served_files::Registry> served;

    // Main-frame navigations and new windows to any address that is not on the
    // app origin are refused and handed here (to open them outside, or not).
    std::function<void(std::string_view uri)> on_foreign_navigation;

    // Scripts run at document start in every top-frame document of the app
    // origin, in order, before the document's own scripts. Never in frames,
    // never in documents of other origins. Asked for once, on the UI thread,
    // after the window and its web view have been made and before the start
    // address loads, so that they come up while the shell still finds out what
    // the page is to be told (the call may wait for that).
    std::function<std::vector<std::string>()> scripts;

    // Messages posted by a main-frame document of the app origin through the
    // page channel. Messages from any other document never get here.
    std::function<void(std::string_view message, Answer answer)> on_message;

    // When true the web view accepts an automation session from a WebDriver
    // that launched this process; never set otherwise.
    bool automation = false;

    // The window's icon, as PNG bytes.
    std::string icon_png;

    // The page's web process ended without being asked to (a crash, or the
    // memory limit; `why` says which): the window now shows nothing until the
    // page is loaded again.
    std::function<void(std::string_view why)> on_page_gone;

    // A download the page started has ended, saved or not.
    std::function<void(downloads::Outcome outcome)> on_download;

    // Files the user handed to the page: chosen in the file chooser that a page's
    // file input opens, or dropped onto the window.
    std::function<void(const std::vector<std::string>& paths)> on_files_chosen;

    // Files handed to the running app from outside (the program started again
    // with files, or "Open with" from a file manager): absolute paths.
    std::function<void(const std::vector<std::string>& paths)> on_files_opened;
};

class WebHost {
public:
    virtual ~WebHost() = default;

    // Makes this process the one instance of the app `app_id` for this user (over
    // the session bus). When another instance runs already, hands it `paths`
    // (files to open; none: it shows its window) and returns true: this process
    // has nothing more to do. Without a session bus the process runs on its own.
    // Call it before `start`; a process that should have a window of its own
    // whatever runs (a WebDriver session's) does not call it.
    virtual bool pass_to_running(const std::string& app_id, const std::vector<std::string>& paths) = 0;

    // Creates the main window and its web view, loads the start address.
    // `started` gets an empty text on success or a description of the failure.
    using Started = std::function<void(std::string error)>;
    virtual void start(HostConfig config, Started started) = 0;

    // Runs the event loop until the main window is closed or `quit` is called;
    // returns the exit status.
    virtual int run() = 0;

    // Ends the event loop with `status`.
    virtual void quit(int status) = 0;

    // Runs `work` on a worker thread meant for blocking work, then `done` on
    // the UI thread.
    virtual void run_blocking(std::function<void()> work, std::function<void()> done) = 0;

    // Hands an address to the system's default handler for its scheme.
    // Returns an error text, empty on success.
    virtual std::string open_external(const std::string& url) = 0;

    // Loads `uri`, an address on the app origin, into the window anew; with an
    // empty `uri` the app page that was shown last (the start address when none was).
    virtual void reload_page(std::string uri = {}) = 0;

    // Where the web view's media player reads the served files ("scheme://host",
    // no path): the app origin where the player plays it, else an address of
    // the backend's own. Empty before `start`.
    virtual std::string player_origin() const = 0;

    // Runs `script` in the app page of the main frame once its document has
    // loaded; a script given while the page is loading waits for it. The
    // script runs in the page's own world, so page scripts see its effects.
    virtual void run_in_page(std::string script) = 0;

    // Checks the spelling of what the user types in the page's fields against these
    // dictionaries (language tags such as "de_DE"); none turns the checking off.
    virtual void set_spell_languages(const std::vector<std::string>& dictionaries) = 0;
    // Runs `script` in the page as run_in_page does, and answers the file chooser
    // the script opens with `path` at once, without a dialog, as if the user had
    // chosen that file there. A chooser opened later than a few seconds after the
    // script ran is the user's, answered as usual.
    virtual void choose_in_page(std::string path, std::string script) = 0;
};

// The user's Downloads folder (on Linux XDG_DOWNLOAD_DIR, else ~/Downloads);
// it may not exist yet.
std::string downloads_folder();

// Asks the user for a folder in the system's chooser, titled `title`. Blocks the
// calling thread until they answer: call it from a worker, never the UI thread.
// None when the chooser was closed without a choice.
std::optional<std::string> choose_folder(const std::string& title);

// Sets the engine's font lookups up with the app's stand-ins for the font names
// the page asks for that only other systems have (font_stand_ins.hpp); a file
// for it goes into `cache_dir`. Changes the process environment: call it before
// any other thread starts.
void use_font_stand_ins(const std::string& cache_dir);

// The backend of this platform. Fails (returns null and sets `error`) when no
// window system can be reached.
std::unique_ptr<WebHost> make_web_host(int& argc, char**& argv, std::string& error);

// The platform's name as the page shows it ("Linux", "Windows").
std::string_view platform_name();

// Which of the media capabilities the page relies on this platform's web view
// engine has. Empty when the platform cannot be asked; the page then finds out
// by itself.
std::optional<media::Report> probe_media();

}  // namespace vexlo::platform
