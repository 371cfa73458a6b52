// Start-up of the desktop app: assemble the context on a start-up thread,
// register the commands, build the window with its web view, run the loop
// until the window is closed.
#include <pthread.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <vector>

#include "app.hpp"
#include "bridge.hpp"
#include "chosen_files.hpp"
#include "commands.hpp"
#include "local_engine_commands.hpp"
#include "local_jobs.hpp"
#include "media.hpp"
#include "media_url.hpp"
#include "media_process.hpp"
#include "notices.hpp"
#include "outside_files.hpp"
#include "pages.hpp"
#include "pages_table.hpp"
#include "platform/web_host.hpp"
#include "recovery.hpp"
#include "relay.hpp"
#include "scripts.hpp"
#include "spelling.hpp"
#include "served_files.hpp"
#include "sound_commands.hpp"
#include "video_export_commands.hpp"

namespace vexlo {
namespace {

constexpr std::size_t startup_stack_bytes = 8u << 20;

// The built-in page file that is also the window's icon.
constexpr std::string_view icon_file = "assets/appicons/vexlo-subtitle-512.png";

// Shown instead when the page died too often: it says so and offers to start the tool page again.
constexpr std::string_view crashed_page = "/vexlo-subtitle/crashed.html";

// A page that dies this often within this time is not loaded again.
constexpr std::size_t max_reloads = 3;
constexpr auto reload_window = std::chrono::minutes(1);

// Everything the shell knows before any window exists.
struct Context {
    bridge::Bridge bridge{bridge::make_token()};
    relay::Config hub = relay::hub_config();
    std::string data_dir;
    std::string cache_dir;
    recovery::ReloadGuard reloads{max_reloads, reload_window};
    std::shared_ptr<chosen_files::Registry> chosen = std::make_shared<chosen_files::Registry>();
    std::shared_ptr<served_files::Registry> served = std::make_shared<served_files::Registry>();
    std::shared_ptr<video_export::Commands> exports;
    std::shared_ptr<sound::Commands> sounds;
    std::shared_ptr<download_files::Store> page_files;
    // Recognition and model conversion, in the media process; none where it does not run.
    std::shared_ptr<local_engine::LocalJobs> local_jobs = local_engine::no_local_jobs();
    std::shared_ptr<local_engine::Commands> local;
    std::shared_ptr<outside_files::Hand> outside;
};

// The page that drove the exports and held the files is gone: nobody is left
// to hand over the pictures of a running export or to finish a file, so they
// end and their partial files go.
void release_page(Context& context) {
    if (context.exports) context.exports->cancel_all();
    if (context.page_files) context.page_files->drop_all();
    if (context.local) context.local->cancel_all();
}

// What the media process can do here (probe_media_process_in_background).
struct MediaWork {
    bool runs = false;  // the media process starts and answers: the shell decodes sound
    bool h264 = false;  // it has an H.264 encoder: the shell makes the burned-in export
};

// What the page learns about this machine at document start (__shellBridge.info).
bridge::Json machine_info(const std::optional<media::Report>& media, MediaWork work, const local_engine::LocalJobs& local) {
    return {{"platform", platform::platform_name()},
            {"version", app::identity.version},
            {"media", media ? media::to_json(*media) : bridge::Json(nullptr)},
            {"videoExport", work.h264},
            {"soundDecode", work.runs},
            {"localEngine", local.available()}};
}

local_engine::Setup local_setup(const Context& context) {
    local_engine::Setup setup;
    setup.jobs = context.local_jobs;
    setup.chosen = context.chosen;
    setup.models_folder = model_store::folder_in(context.data_dir);
    setup.fetching.hub = model_fetch::hub_from_env(app::process_env, context.hub.ca_bundle);
    setup.choose_folder = [] { return platform::choose_folder("Ordner mit einem Whisper-Modell wählen"); };
    setup.threads = local_engine::threads_for(local_engine::usable_processors());
    return setup;
}

// Asked of the media process itself, so the window's process never loads FFmpeg's
// libraries; a missing or broken media process leaves the work to the page.
std::future<MediaWork> probe_media_process_in_background() {
    return std::async(std::launch::async, [] {
        std::string error;
        const auto result = media::run_to_result(media::Json{{"type", "job"}, {"kind", "probe"}}, {}, error);
        if (!result) std::fprintf(stderr, "Vexlo Subtitle: %s\n", error.c_str());
        return MediaWork{result.has_value(), result && result->value("h264", false)};
    });
}

using MediaProbe = std::future<std::optional<media::Report>>;

// On a user's first start GStreamer scans every plug-in to build its registry,
// which takes seconds: it runs while the window comes up, and a start that
// fails does not wait for it.
MediaProbe probe_media_in_background() {
    std::packaged_task<std::optional<media::Report>()> task{platform::probe_media};
    MediaProbe result = task.get_future();
    std::thread{std::move(task)}.detach();
    return result;
}

// Written once at start-up: nobody reads standard error of a desktop app, but
// whoever sets up the machine does.
void report_missing(const std::optional<media::Report>& media) {
    if (!media) return;
    for (const std::string& line : media::missing_lines(*media)) std::fprintf(stderr, "Vexlo Subtitle: %s\n", line.c_str());
}

// JSON that is also a script expression: non-ASCII characters escaped.
std::string ascii_json(const bridge::Json& value) { return value.dump(-1, ' ', true, bridge::Json::error_handler_t::replace); }

std::unique_ptr<Context> assemble_context() {
    auto context = std::make_unique<Context>();
    context->data_dir = app::data_dir(app::process_env);
    context->cache_dir = app::cache_dir(app::process_env);
    if (context->data_dir.empty() || context->cache_dir.empty())
        throw std::runtime_error("kein Datenordner: weder XDG_DATA_HOME noch HOME ist ein absoluter Pfad");
    if (pages::table().empty()) throw std::runtime_error("die eingebauten Seiten fehlen");
    return context;
}

struct Assembly {
    std::unique_ptr<Context> context;
    std::string error;
};

// Assembling may need deep stacks (JSON, decompression) on systems whose main
// thread is small; it runs on a thread of its own with a known stack size.
Assembly assemble_on_startup_thread() {
    Assembly result;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_t thread;
    const bool created = pthread_attr_setstacksize(&attr, startup_stack_bytes) == 0 &&
                         pthread_create(
                             &thread, &attr,
                             [](void* out) -> void* {
                                 auto* assembly = static_cast<Assembly*>(out);
                                 try {
                                     assembly->context = assemble_context();
                                 } catch (const std::exception& e) {
                                     assembly->error = e.what();
                                 }
                                 return nullptr;
                             },
                             &result) == 0;
    pthread_attr_destroy(&attr);
    if (!created) {
        result.error = "unable to create thread with 8MiB stack";
        return result;
    }
    pthread_join(thread, nullptr);
    return result;
}

int fail(std::string_view description) {
    std::fprintf(stderr, "Vexlo App konnte nicht gestartet werden: %.*s\n", static_cast<int>(description.size()),
                 description.data());
    return 1;
}

// The files named on the command line, as absolute paths: whoever started the app
// with them handed them over, as much as files chosen in its file chooser.
std::vector<std::string> named_files(int argc, char** argv) {
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == '-') continue;
        std::error_code error;
        const auto path = std::filesystem::absolute(argv[i], error);
        if (!error && std::filesystem::is_regular_file(path, error)) paths.push_back(path.lexically_normal().string());
    }
    return paths;
}

// A WebDriver session asks for "--automation" in its browser arguments, and
// WebKitWebDriver hands the launched app its connection address.
bool launched_by_webdriver(int argc, char** argv) {
    if (!app::process_env("WEBKIT_INSPECTOR_SERVER")) return false;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--automation") == 0) return true;
    return false;
}

// The probes of this machine, started before anything else and waited for only
// once the window is being made.
struct Probes {
    MediaProbe media;
    std::future<MediaWork> media_work;
};

// The rest of the set-up, once the probes have answered: the local engine (which
// runs in the media process), and the scripts every page gets with what the shell
// found.
std::vector<std::string> finish_with_probes(Context& context, Probes& probes) {
    const std::optional<media::Report> media = probes.media.get();
    report_missing(media);
    const MediaWork work = probes.media_work.get();
    if (work.runs) context.local_jobs = local_engine::media_jobs(context.sounds);
    context.local = local_engine::install(context.bridge, local_setup(context));
    return {scripts::bridge_with(context.bridge.token(), ascii_json(machine_info(media, work, *context.local_jobs))),
            relay::with_qb(scripts::adapt_js, context.hub.hub_base)};
}

platform::HostConfig host_config(Context& context, platform::WebHost& host, Probes& probes, bool automation) {
    platform::HostConfig config;
    config.window = app::main_window;
    config.web_view = app::web_view;
    config.data_dir = context.data_dir;
    config.cache_dir = context.cache_dir;
    config.start_url = app::origin_url(app::web_view.start_path);
    config.scheme = std::string{app::scheme};
    config.origin = std::string{app::origin};
    config.is_app_uri = app::is_app_uri;
    config.serve = [](std::string_view path) {
        pages::Response page = pages::serve(path);
        return platform::Response{std::move(page.body), std::move(page.content_type)};
    };
    config.served = context.served;
    config.on_foreign_navigation = [&host](std::string_view uri) {
        if (!commands::is_openable(uri)) return;
        if (std::string error = host.open_external(std::string{uri}); !error.empty())
            std::fprintf(stderr, "Adresse nicht geöffnet: %s\n", error.c_str());
    };
    config.scripts = [&context, &probes] { return finish_with_probes(context, probes); };
    const bridge::Worker worker = [&host](std::function<bridge::Reply()> work, std::function<void(bridge::Reply)> done) {
        auto reply = std::make_shared<bridge::Reply>();
        host.run_blocking([reply, work = std::move(work)] { *reply = work(); },
                          [reply, done = std::move(done)] { done(std::move(*reply)); });
    };
    config.on_message = [&context, worker](std::string_view message, platform::Answer answer) {
        context.bridge.receive(message, worker, answer);
    };
    config.automation = automation;
    config.icon_png = pages::file(icon_file).value_or("");
    config.on_files_chosen = [&context](const std::vector<std::string>& paths) {
        for (const std::string& path : paths) context.chosen->remember(path);
    };
    config.on_files_opened = [&context](const std::vector<std::string>& paths) { context.outside->hand(paths); };
    config.on_page_gone = [&context, &host](std::string_view why) {
        release_page(context);
        context.outside->page_gone();
        if (!context.reloads.allow(recovery::Clock::now())) {
            std::fprintf(stderr,
                         "Die Ansicht ist wiederholt ausgefallen (%.*s); sie wird nicht mehr von selbst neu geladen.\n",
                         static_cast<int>(why.size()), why.data());
            // Not a dead picture: a page of its own says what happened and starts the tool again on request.
            host.reload_page(app::origin_url(crashed_page));
            return;
        }
        std::fprintf(stderr, "Die Ansicht ist ausgefallen (%.*s) und wird neu geladen.\n", static_cast<int>(why.size()),
                     why.data());
        host.reload_page();
        host.run_in_page(scripts::notice_call(ascii_json(notices::reloaded())));
    };
    config.on_download = [&host](downloads::Outcome outcome) {
        host.run_in_page(scripts::notice_call(ascii_json(notices::download(outcome))));
    };
    return config;
}

int run(int argc, char** argv) {
    platform::use_font_stand_ins(app::cache_dir(app::process_env));
    std::string error;
    auto host = platform::make_web_host(argc, argv, error);
    if (!host) return fail(error);
    // A window of the app is open already: it takes the files, and this start ends here.
    // A WebDriver session's app has a window of its own, whatever else runs.
    const std::vector<std::string> named = named_files(argc, argv);
    const bool automation = launched_by_webdriver(argc, argv);
    if (!automation && host->pass_to_running(std::string{app::identity.app_id}, named)) return 0;

    Probes probes{probe_media_in_background(), probe_media_process_in_background()};
    Assembly assembly = assemble_on_startup_thread();
    if (!assembly.context) return fail(assembly.error);
    Context& context = *assembly.context;

    // The shell's sound decoding serves the page and the local recognition alike.
    context.sounds = sound::install(context.bridge, context.chosen, context.served);

    context.page_files = commands::install(
        context.bridge, [&host](const std::string& url) { return host->open_external(url); }, context.hub,
        platform::downloads_folder);
    context.exports = video_export::install(context.bridge, context.chosen, platform::downloads_folder);
    spelling::install(context.bridge, [&host](const std::vector<std::string>& dictionaries) {
        host->set_spell_languages(dictionaries);
    });
    media_url::install(context.bridge, context.chosen, context.served,
                       {std::string{app::origin}, [&host] { return host->player_origin(); }});
    // Opened as if chosen in the page: the host answers the video chooser the page opens on the notice.
    context.outside = std::make_shared<outside_files::Hand>(context.chosen, [&host](const std::string& path) {
        host->choose_in_page(path, scripts::notice_call(ascii_json(notices::open())));
    });
    outside_files::install(context.bridge, context.outside);

    // The window comes up while the probes finish (HostConfig::scripts).
    host->start(host_config(context, *host, probes, automation), [&host](std::string error) {
        if (error.empty()) return;
        fail(error);
        host->quit(1);
    });
    context.outside->hand(named);
    const int status = host->run();
    // Workers may still hold the commands: what the page left unfinished goes now, not never.
    release_page(context);
    return status;
}

}  // namespace
}  // namespace vexlo

int main(int argc, char** argv) {
    try {
        return vexlo::run(argc, argv);
    } catch (const std::exception& e) {
        return vexlo::fail(e.what());
    }
}
