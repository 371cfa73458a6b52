// The WebKitGTK 4.1 backend of WebHost: one GTK window holding one web view.
#include <gtk/gtk.h>
#include <gio/gunixinputstream.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../web_host.hpp"
#include "gtk_downloads.hpp"
#include "gtk_files.hpp"
#include "gtk_fonts.hpp"
#include "gtk_served.hpp"

namespace vexlo::platform {

namespace {

// The page channel: window.webkit.messageHandlers.<name>.
constexpr const char* message_channel = "vexlo";

// How long a closed window gives its page to save before asking it to close
// (a save to IndexedDB on this machine took up to a second while the window
// went), and how long it waits for the page to close at most.
constexpr guint page_save_ms = 1500;
constexpr guint page_close_limit_ms = 3000;

template <typename T>
struct GUnref {
    void operator()(T* p) const { g_object_unref(p); }
};
template <typename T>
using GPtr = std::unique_ptr<T, GUnref<T>>;

// One message waiting for its answer. WebKit keeps the sending document's
// promise open until the reply object is answered or released.
class PendingReply {
public:
    PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
        : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;
    ~PendingReply() {
        if (reply_) webkit_script_message_reply_return_error_message(reply_, "Die Shell hat nicht geantwortet");
        release();
    }

    void answer(const std::string& text) {
        if (!reply_) return;
        GPtr<JSCValue> value{jsc_value_new_string(context_, text.c_str())};
        webkit_script_message_reply_return_value(reply_, value.get());
        release();
    }

private:
    void release() {
        if (reply_) webkit_script_message_reply_unref(reply_);
        if (context_) g_object_unref(context_);
        reply_ = nullptr;
        context_ = nullptr;
    }

    WebKitScriptMessageReply* reply_;
    JSCContext* context_;
};

struct BlockingJob {
    std::function<void()> work;
    std::function<void()> done;
};

// How long a chooser opened by a script of the shell's is answered with the file handed over.
constexpr gint64 handed_over_us = 5 * G_USEC_PER_SEC;

// A script waiting for the page to load, with the file its chooser is answered with.
struct PageScript {
    std::string script;
    std::string chosen;
};

class GtkWebHost final : public WebHost {
public:
    ~GtkWebHost() override;
    bool pass_to_running(const std::string& app_id, const std::vector<std::string>& paths) override;
    void start(HostConfig config, Started started) override;
    int run() override;
    void quit(int status) override;
    void run_blocking(std::function<void()> work, std::function<void()> done) override;
    std::string open_external(const std::string& url) override;
    void reload_page(std::string uri) override;
    void run_in_page(std::string script) override;
    void set_spell_languages(const std::vector<std::string>& dictionaries) override;
    void choose_in_page(std::string path, std::string script) override;
    std::string player_origin() const override { return player_ ? player_->origin() : std::string{}; }

private:
    WebKitWebContext* make_context();
    WebKitUserContentManager* make_content_manager();
    void add_scripts(WebKitUserContentManager* manager);
    WebKitWebView* make_view(WebKitWebContext* context, WebKitUserContentManager* scripts);
    GtkWidget* make_window();

    static void serve_request(WebKitURISchemeRequest* request, gpointer self);
    static gboolean receive_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer self);
    static gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  gpointer self);
    static gboolean main_frame_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError*, gpointer self);
    static void automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);
    static void load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static void process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);
    static void files_opened(GApplication*, GFile** files, gint count, gchar* hint, gpointer self);
    void show_window();
    bool refuse_foreign(WebKitPolicyDecision* decision, const char* uri);
    void close_page_first();
    void close_window();
    void run_waiting_scripts();
    void replace_view();
    // What replace_view loads; empty for the page shown last.
    std::string next_uri_;

    HostConfig config_;
    // WebKitGTK's media player plays no custom scheme: it reads the served files over loopback HTTP.
    std::unique_ptr<gtk::PlayerServer> player_;
    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    int status_ = 0;
    // The scripts of every app document, once HostConfig::scripts has given them.
    std::vector<std::string> scripts_;
    // The last app page the main frame showed, to load again after a crash.
    std::string last_app_uri_;
    // True while the main frame holds a loaded document; scripts given
    // meanwhile wait in waiting_scripts_.
    bool page_loaded_ = false;
    std::vector<PageScript> waiting_scripts_;
    gtk::Choosers choosers_;
    // The app's one instance for the user; null when it runs on its own.
    GApplication* app_ = nullptr;
    // Set once the user closed the window: the page is closing and the window
    // goes when it has, or when it takes too long.
    bool closing_ = false;
    guint close_limit_ = 0;
    // Without a GPU, WebKit's GL compositing runs in Mesa's software renderer:
    // the page's ever-running animation frames then keep both cores of a small
    // machine busy compositing the whole window, and exports and the sound
    // extraction get what is left. Painting without compositing redraws only
    // what changed. It is switched on once the first page has loaded, as it
    // paints on the page's own thread, which at start competes with loading.
    bool paint_without_compositing_ = !app::has_render_node("/dev/dri");
};

// ------------------------------------------------------------- spelling

void GtkWebHost::set_spell_languages(const std::vector<std::string>& dictionaries) {
    if (!view_) return;
    WebKitWebContext* context = webkit_web_view_get_context(view_);
    std::vector<const char*> names;
    for (const std::string& d : dictionaries) names.push_back(d.c_str());
    names.push_back(nullptr);
    webkit_web_context_set_spell_checking_languages(context, names.data());
    webkit_web_context_set_spell_checking_enabled(context, dictionaries.empty() ? FALSE : TRUE);
}

// ------------------------------------------------------------- one instance

GtkWebHost::~GtkWebHost() {
    if (app_) g_object_unref(app_);
}

bool GtkWebHost::pass_to_running(const std::string& app_id, const std::vector<std::string>& paths) {
    app_ = g_application_new(app_id.c_str(), G_APPLICATION_HANDLES_OPEN);
    GError* error = nullptr;
    // Without a session bus GLib registers the app as its own instance; any other failure leaves it on its own.
    if (!g_application_register(app_, nullptr, &error)) {
        g_warning("the app runs on its own: %s", error ? error->message : "");
        g_clear_error(&error);
        g_clear_object(&app_);
        return false;
    }
    if (!g_application_get_is_remote(app_)) {
        g_signal_connect(app_, "open", G_CALLBACK(files_opened), this);
        g_signal_connect(app_, "activate", G_CALLBACK(+[](GApplication*, gpointer self) {
                             static_cast<GtkWebHost*>(self)->show_window();
                         }),
                         this);
        return false;
    }
    std::vector<GFile*> files;
    for (const std::string& path : paths) files.push_back(g_file_new_for_path(path.c_str()));
    if (files.empty())
        g_application_activate(app_);
    else
        g_application_open(app_, files.data(), static_cast<gint>(files.size()), "");
    for (GFile* file : files) g_object_unref(file);
    // The call is sent when the connection is flushed; the running instance answers it on its own.
    if (GDBusConnection* bus = g_application_get_dbus_connection(app_)) g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    return true;
}

void GtkWebHost::files_opened(GApplication*, GFile** files, gint count, gchar*, gpointer self) {
    auto* host = static_cast<GtkWebHost*>(self);
    std::vector<std::string> paths;
    for (gint i = 0; i < count; ++i) {
        if (gchar* path = g_file_get_path(files[i])) {
            paths.emplace_back(path);
            g_free(path);
        }
    }
    host->show_window();
    if (!paths.empty() && host->config_.on_files_opened) host->config_.on_files_opened(paths);
}

void GtkWebHost::show_window() {
    if (window_ && !closing_) gtk_window_present(GTK_WINDOW(window_));
}

// ------------------------------------------------------------- start-up

void GtkWebHost::start(HostConfig config, Started started) {
    config_ = std::move(config);
    choosers_.on_chosen = config_.on_files_chosen;
    if (config_.served) player_ = std::make_unique<gtk::PlayerServer>(config_.served, config_.origin);
    WebKitWebContext* context = make_context();
    WebKitUserContentManager* scripts = make_content_manager();
    view_ = make_view(context, scripts);
    g_object_unref(scripts);
    g_object_unref(context);  // the view holds it from here on
    window_ = make_window();

    gtk_widget_show_all(window_);
    gtk_window_present(GTK_WINDOW(window_));
    gtk_widget_grab_focus(GTK_WIDGET(view_));
    // Asked for only now: what the shell still had to find out ran while the context, the view and the window were made.
    if (config_.scripts) scripts_ = config_.scripts();
    add_scripts(webkit_web_view_get_user_content_manager(view_));
    webkit_web_view_load_uri(view_, config_.start_url.c_str());

    // Reported from the loop, as an engine that starts asynchronously would.
    auto* pending = new Started(std::move(started));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<Started*>(data))({});
            return G_SOURCE_REMOVE;
        },
        pending, [](gpointer data) { delete static_cast<Started*>(data); });
}

WebKitWebContext* GtkWebHost::make_context() {
    GPtr<WebKitWebsiteDataManager> data{webkit_website_data_manager_new(
        "base-data-directory", config_.data_dir.c_str(), "base-cache-directory", config_.cache_dir.c_str(), nullptr)};
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data.get());

    webkit_web_context_register_uri_scheme(context, config_.scheme.c_str(), serve_request, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, config_.scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, config_.scheme.c_str());

    gtk::save_downloads_to_user_folder(context, &config_.on_download);

    if (config_.automation) {
        webkit_web_context_set_automation_allowed(context, TRUE);
        g_signal_connect(context, "automation-started", G_CALLBACK(automation_started), this);
    }
    return context;
}

void GtkWebHost::add_scripts(WebKitUserContentManager* manager) {
    // The shim carries the bridge token: it must never reach a document of
    // another origin, even if one ends up in the main frame.
    const std::string pattern = config_.origin + "/*";
    const char* const allow[] = {pattern.c_str(), nullptr};
    for (const std::string& source : scripts_) {
        WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
        webkit_user_content_manager_add_script(manager, script);
        webkit_user_script_unref(script);
    }
}

// The page channel; the scripts are added once they are known (add_scripts).
WebKitUserContentManager* GtkWebHost::make_content_manager() {
    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    const std::string signal = std::string{"script-message-with-reply-received::"} + message_channel;
    g_signal_connect(manager, signal.c_str(), G_CALLBACK(receive_message), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, message_channel, nullptr);
    return manager;
}

WebKitWebView* GtkWebHost::make_view(WebKitWebContext* context, WebKitUserContentManager* scripts) {
    GPtr<WebKitWebsitePolicies> policies{webkit_website_policies_new_with_policies(
        "autoplay", config_.web_view.autoplay_without_gesture ? WEBKIT_AUTOPLAY_ALLOW : WEBKIT_AUTOPLAY_DENY, nullptr)};
    GPtr<WebKitSettings> settings{webkit_settings_new_with_settings(
        "enable-developer-extras", config_.web_view.dev_tools,                                         //
        "media-playback-requires-user-gesture", !config_.web_view.autoplay_without_gesture,            //
        "javascript-can-access-clipboard", FALSE,                                                       //
        nullptr)};
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW,                                    //
                                              "web-context", context,                                   //
                                              "user-content-manager", scripts,                          //
                                              "website-policies", policies.get(),                       //
                                              "settings", settings.get(),                               //
                                              "is-controlled-by-automation", config_.automation ? TRUE : FALSE,
                                              nullptr));
    const auto& bg = config_.window.background;
    const GdkRGBA colour{bg.r / 255.0, bg.g / 255.0, bg.b / 255.0, bg.a / 255.0};
    webkit_web_view_set_background_color(view, &colour);

    g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy), this);
    g_signal_connect(view, "load-failed", G_CALLBACK(main_frame_failed), this);
    g_signal_connect(view, "load-changed", G_CALLBACK(load_changed), this);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(process_terminated), this);
    gtk::hand_over_files(view, &choosers_);
    // A web view asked to close (a WebDriver closing its window, or the page
    // done after the user closed the window) closes the window with it.
    g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer self) {
                         static_cast<GtkWebHost*>(self)->close_window();
                     }),
                     this);
    if (!config_.web_view.zoom_hot_keys) {
        g_signal_connect(view, "scroll-event", G_CALLBACK(+[](GtkWidget*, GdkEventScroll* event, gpointer) -> gboolean {
                             return (event->state & GDK_CONTROL_MASK) != 0;  // Ctrl+wheel never zooms
                         }),
                         nullptr);
    }
    return view;
}

// Ctrl with +, -, = or 0 (main keyboard or keypad).
bool is_zoom_key(const GdkEventKey* event) {
    if (!(event->state & GDK_CONTROL_MASK)) return false;
    switch (event->keyval) {
    case GDK_KEY_plus: case GDK_KEY_minus: case GDK_KEY_equal: case GDK_KEY_0:
    case GDK_KEY_KP_Add: case GDK_KEY_KP_Subtract: case GDK_KEY_KP_0:
        return true;
    default:
        return false;
    }
}

// The window icon in the sizes window managers and task bars ask for, made
// from the one large PNG.
void set_icon(GtkWindow* window, const std::string& png) {
    if (png.empty()) return;
    GPtr<GdkPixbufLoader> loader{gdk_pixbuf_loader_new()};
    const bool read = gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(png.data()), png.size(),
                                              nullptr) &&
                      gdk_pixbuf_loader_close(loader.get(), nullptr);
    GdkPixbuf* icon = read ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
    if (!icon) {
        g_warning("window icon: the built-in PNG cannot be read");
        return;
    }
    GList* sizes = nullptr;
    for (int side : {16, 32, 48, 64, 128, 256})
        sizes = g_list_append(sizes, gdk_pixbuf_scale_simple(icon, side, side, GDK_INTERP_BILINEAR));
    sizes = g_list_append(sizes, g_object_ref(icon));
    gtk_window_set_icon_list(window, sizes);
    g_list_free_full(sizes, g_object_unref);
}

GtkWidget* GtkWebHost::make_window() {
    const app::WindowSettings& w = config_.window;
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), std::string{w.title}.c_str());
    gtk_window_set_role(GTK_WINDOW(window), std::string{w.label}.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), w.width, w.height);
    GdkGeometry hints{};
    hints.min_width = w.min_width;
    hints.min_height = w.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_resizable(GTK_WINDOW(window), w.resizable);
    gtk_window_set_decorated(GTK_WINDOW(window), w.decorated);
    set_icon(GTK_WINDOW(window), config_.icon_png);

    // The window shows the page's colour before the first paint, never white.
    GPtr<GtkCssProvider> css{gtk_css_provider_new()};
    gchar* rule = g_strdup_printf("window { background-color: rgba(%d,%d,%d,%.3f); }", w.background.r,
                                  w.background.g, w.background.b, w.background.a / 255.0);
    gtk_css_provider_load_from_data(css.get(), rule, -1, nullptr);
    g_free(rule);
    gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

    if (!config_.web_view.zoom_hot_keys) {
        g_signal_connect(window, "key-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventKey* event, gpointer) -> gboolean {
                             return is_zoom_key(event);
                         }),
                         nullptr);
    }
    g_signal_connect(window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                         static_cast<GtkWebHost*>(self)->close_page_first();
                         return TRUE;
                     }),
                     this);
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                         auto* host = static_cast<GtkWebHost*>(self);
                         host->view_ = nullptr;
                         host->window_ = nullptr;
                         gtk_main_quit();
                     }),
                     this);

    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view_));
    if (w.maximized) gtk_window_maximize(GTK_WINDOW(window));
    return window;
}

// ------------------------------------------------------------- closing

// The page saves its work when it is hidden or leaves: destroying the window at
// once can end the web process before that save is written. The window is
// hidden first (the page sees itself hidden and saves), the page gets a moment
// to write, then it is asked to close, and the window goes once it has, or
// after a time limit when the page does not answer.
void GtkWebHost::close_page_first() {
    if (closing_) return;
    closing_ = true;
    if (!view_) {
        close_window();
        return;
    }
    gtk_widget_hide(window_);
    g_timeout_add(page_save_ms, [](gpointer self) -> gboolean {
        auto* host = static_cast<GtkWebHost*>(self);
        if (host->view_) webkit_web_view_try_close(host->view_);
        return G_SOURCE_REMOVE;
    }, this);
    close_limit_ = g_timeout_add(
        page_close_limit_ms,
        [](gpointer self) -> gboolean {
            auto* host = static_cast<GtkWebHost*>(self);
            host->close_limit_ = 0;
            host->close_window();
            return G_SOURCE_REMOVE;
        },
        this);
}

void GtkWebHost::close_window() {
    if (close_limit_) g_source_remove(close_limit_);
    close_limit_ = 0;
    if (window_) gtk_widget_destroy(window_);
}

// ------------------------------------------------------------- custom origin

void GtkWebHost::serve_request(WebKitURISchemeRequest* request, gpointer self) {
    auto* host = static_cast<GtkWebHost*>(self);
    if (!host->config_.is_app_uri(webkit_uri_scheme_request_get_uri(request))) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not on the app origin");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    if (host->config_.served && g_str_has_prefix(webkit_uri_scheme_request_get_path(request), "/media/")) {
        gtk::answer_served(request, *host->config_.served);
        return;
    }
    Response answer = host->config_.serve(webkit_uri_scheme_request_get_path(request));
    GPtr<GInputStream> stream;
    gint64 size = 0;
    if (answer.file >= 0) {
        stream.reset(g_unix_input_stream_new(answer.file, TRUE));
        size = static_cast<gint64>(answer.file_size);
    } else {
        size = static_cast<gint64>(answer.body.size());
        auto* body = new std::string(std::move(answer.body));
        GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                                   [](gpointer p) { delete static_cast<std::string*>(p); }, body);
        stream.reset(g_memory_input_stream_new_from_bytes(bytes));
        g_bytes_unref(bytes);
    }
    GPtr<WebKitURISchemeResponse> response{webkit_uri_scheme_response_new(stream.get(), size)};
    webkit_uri_scheme_response_set_content_type(response.get(), answer.content_type.c_str());
    webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer.status),
                                          answer.status == 200 ? "OK" : "Not Found");
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// ------------------------------------------------------------- page messages

gboolean GtkWebHost::receive_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                     gpointer self) {
    auto* host = static_cast<GtkWebHost*>(self);
    // The signal does not say which frame or document sent the message: take
    // it only while the main frame shows a document of the app origin. (The
    // token inside the message keeps frames of that document out.)
    const char* uri = host->view_ ? webkit_web_view_get_uri(host->view_) : nullptr;
    if (!uri || !host->config_.is_app_uri(uri) || !jsc_value_is_string(value)) {
        webkit_script_message_reply_return_error_message(reply, "nicht erlaubt");
        return TRUE;
    }
    auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
    gchar* text = jsc_value_to_string(value);
    host->config_.on_message(text, [pending](std::string answer) { pending->answer(answer); });
    g_free(text);
    return TRUE;
}

// ------------------------------------------------------------- navigation guard

bool GtkWebHost::refuse_foreign(WebKitPolicyDecision* decision, const char* uri) {
    webkit_policy_decision_ignore(decision);
    if (uri && config_.on_foreign_navigation) config_.on_foreign_navigation(uri);
    return true;
}

namespace {

const char* action_uri(WebKitPolicyDecision* decision) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    return webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
}

// Documents the page makes itself (blob: and data: of its own objects, about:)
// are not foreign places.
bool made_by_page(const char* uri) {
    return g_str_has_prefix(uri, "blob:") || g_str_has_prefix(uri, "data:") || g_str_has_prefix(uri, "about:");
}

// Addresses a frame may load while staying in the web view. Anything else
// (mailto:, tel:, file:, custom handlers) is never shown inside it.
bool loads_in_view(const char* uri) {
    return made_by_page(uri) || g_str_has_prefix(uri, "http:") || g_str_has_prefix(uri, "https:");
}

}  // namespace

gboolean GtkWebHost::decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self) {
    auto* host = static_cast<GtkWebHost*>(self);
    switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
        // There is one window. New windows never open; foreign addresses go outside.
        const char* uri = action_uri(decision);
        if (uri && host->config_.is_app_uri(uri)) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        return host->refuse_foreign(decision, uri);
    }
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        // Frames may show web content, so web addresses pass here; the main
        // frame's are refused at their response (navigation actions do not
        // tell frames apart).
        const char* uri = action_uri(decision);
        if (uri && (host->config_.is_app_uri(uri) || loads_in_view(uri))) return FALSE;
        return host->refuse_foreign(decision, uri);
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
        const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
        if (!uri || host->config_.is_app_uri(uri) || made_by_page(uri)) return FALSE;
        // A foreign page never replaces the app; main_frame_failed hands the address outside.
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    default:
        return FALSE;
    }
}

gboolean GtkWebHost::main_frame_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError*, gpointer self) {
    auto* host = static_cast<GtkWebHost*>(self);
    // Foreign main-frame loads end here, refused or unreachable: open them
    // outside and keep the app page instead of showing an error page.
    if (!uri || host->config_.is_app_uri(uri) || made_by_page(uri)) return FALSE;
    if (host->config_.on_foreign_navigation) host->config_.on_foreign_navigation(uri);
    return TRUE;
}

// ------------------------------------------------------------- page life

void GtkWebHost::load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
    auto* host = static_cast<GtkWebHost*>(self);
    if (view != host->view_) return;  // a view being replaced
    if (event == WEBKIT_LOAD_STARTED) host->page_loaded_ = false;
    const char* uri = webkit_web_view_get_uri(view);
    if (!uri || !host->config_.is_app_uri(uri)) return;
    // The page being shown, even if it dies before it has loaded.
    if (event == WEBKIT_LOAD_COMMITTED) host->last_app_uri_ = uri;
    if (event != WEBKIT_LOAD_FINISHED) return;
    host->page_loaded_ = true;
    if (host->paint_without_compositing_) {
        webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
        host->paint_without_compositing_ = false;
    }
    host->run_waiting_scripts();
}

void GtkWebHost::process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self) {
    auto* host = static_cast<GtkWebHost*>(self);
    if (view != host->view_) return;
    host->page_loaded_ = false;
    // Ended on request (the view is closing): nothing was lost.
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    if (host->config_.on_page_gone)
        host->config_.on_page_gone(reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "Speichergrenze überschritten"
                                                                                      : "abgestürzt");
}

void GtkWebHost::reload_page(std::string uri) {
    page_loaded_ = false;
    next_uri_ = std::move(uri);
    // From the loop, once WebKit is done reporting the ended process.
    g_idle_add(
        [](gpointer self) -> gboolean {
            static_cast<GtkWebHost*>(self)->replace_view();
            return G_SOURCE_REMOVE;
        },
        this);
}

// A view whose web process died does not reliably inject the user scripts
// into the next one: the page is loaded into a new view of the same context.
void GtkWebHost::replace_view() {
    if (!view_ || !window_) return;
    WebKitUserContentManager* scripts = make_content_manager();
    add_scripts(scripts);
    WebKitWebView* fresh = make_view(webkit_web_view_get_context(view_), scripts);
    g_object_unref(scripts);
    gtk_container_remove(GTK_CONTAINER(window_), GTK_WIDGET(view_));  // the window held the old view's only reference
    view_ = fresh;
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    gtk_widget_show(GTK_WIDGET(view_));
    gtk_widget_grab_focus(GTK_WIDGET(view_));
    const std::string uri = !next_uri_.empty() ? std::move(next_uri_) : last_app_uri_.empty() ? config_.start_url : last_app_uri_;
    next_uri_.clear();
    webkit_web_view_load_uri(view_, uri.c_str());
}

void GtkWebHost::run_in_page(std::string script) {
    waiting_scripts_.push_back({std::move(script), {}});
    if (page_loaded_) run_waiting_scripts();
}

void GtkWebHost::choose_in_page(std::string path, std::string script) {
    waiting_scripts_.push_back({std::move(script), std::move(path)});
    if (page_loaded_) run_waiting_scripts();
}

void GtkWebHost::run_waiting_scripts() {
    if (!view_) return;
    for (const PageScript& waiting : waiting_scripts_) {
        if (!waiting.chosen.empty()) {
            choosers_.handed_over = waiting.chosen;
            choosers_.until = g_get_monotonic_time() + handed_over_us;
        }
        // A script run from here counts as the user's gesture: what it opens, opens as at a click.
        webkit_web_view_evaluate_javascript(view_, waiting.script.c_str(), static_cast<gssize>(waiting.script.size()),
                                            nullptr, nullptr, nullptr, nullptr, nullptr);
    }
    waiting_scripts_.clear();
}

// ------------------------------------------------------------- automation

void GtkWebHost::automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, std::string{app::identity.product}.c_str());
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(+[](WebKitAutomationSession*, gpointer self) {
                         return static_cast<GtkWebHost*>(self)->view_;
                     }),
                     self);
}

// ------------------------------------------------------------- loop, workers, outside

int GtkWebHost::run() {
    gtk_main();
    return status_;
}

void GtkWebHost::quit(int status) {
    status_ = status;
    gtk_main_quit();
}

void GtkWebHost::run_blocking(std::function<void()> work, std::function<void()> done) {
    // The task's callback runs in this (the UI) thread's main context.
    GTask* task = g_task_new(nullptr, nullptr,
                             [](GObject*, GAsyncResult* result, gpointer) {
                                 static_cast<BlockingJob*>(g_task_get_task_data(G_TASK(result)))->done();
                             },
                             nullptr);
    g_task_set_task_data(task, new BlockingJob{std::move(work), std::move(done)},
                         [](gpointer job) { delete static_cast<BlockingJob*>(job); });
    g_task_run_in_thread(task, [](GTask* t, gpointer, gpointer job, GCancellable*) {
        static_cast<BlockingJob*>(job)->work();
        g_task_return_boolean(t, TRUE);
    });
    g_object_unref(task);
}

std::string GtkWebHost::open_external(const std::string& url) {
    // The web view's font setting is the app's own: a program started with it
    // would hand it on to whatever it starts, and read the app's fonts file.
    GPtr<GdkAppLaunchContext> context{gdk_display_get_app_launch_context(gdk_display_get_default())};
    gtk::give_programs_the_users_fonts(G_APP_LAUNCH_CONTEXT(context.get()));
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(url.c_str(), G_APP_LAUNCH_CONTEXT(context.get()), &error)) return {};
    std::string text = error ? error->message : "unbekannter Fehler";
    if (error) g_error_free(error);
    return text;
}

}  // namespace

std::string_view platform_name() { return "Linux"; }

std::unique_ptr<WebHost> make_web_host(int& argc, char**& argv, std::string& error) {
    // The window class and Wayland app id: what the desktop entry is matched by.
    g_set_prgname(std::string{app::identity.program}.c_str());
    g_set_application_name(std::string{app::identity.product}.c_str());
    if (!gtk_init_check(&argc, &argv)) {
        error = "keine grafische Anzeige erreichbar (DISPLAY bzw. WAYLAND_DISPLAY prüfen)";
        return nullptr;
    }
    return std::make_unique<GtkWebHost>();
}

}  // namespace vexlo::platform
