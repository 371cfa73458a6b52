#include "gtk_served.hpp"

#include <unistd.h>

#include <array>

#include "../../core/media_http.hpp"

namespace vexlo::platform::gtk {

namespace {

// ------------------------------------------------------------- a span of a file as a stream

// Reads [offset, offset + length) of a descriptor with pread, so that streams
// over one descriptor never share a file position.
struct SpanStream {
    GInputStream parent;
    std::shared_ptr<const served_files::Descriptor>* file;
    guint64 at;
    guint64 end;
};
struct SpanStreamClass {
    GInputStreamClass parent_class;
};

G_DEFINE_TYPE(SpanStream, span_stream, G_TYPE_INPUT_STREAM)

gssize span_stream_read(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable, GError** error) {
    auto* self = reinterpret_cast<SpanStream*>(stream);
    if (g_cancellable_set_error_if_cancelled(cancellable, error)) return -1;
    const guint64 left = self->end - self->at;
    if (left == 0) return 0;
    const gssize n = ::pread((*self->file)->get(), buffer, std::min<guint64>(count, left), static_cast<off_t>(self->at));
    if (n < 0) {
        g_set_error_literal(error, G_IO_ERROR, g_io_error_from_errno(errno), g_strerror(errno));
        return -1;
    }
    // A file that got shorter ends the stream where it ends.
    if (n == 0) self->end = self->at;
    self->at += static_cast<guint64>(n);
    return n;
}

void span_stream_finalize(GObject* object) {
    delete reinterpret_cast<SpanStream*>(object)->file;
    G_OBJECT_CLASS(span_stream_parent_class)->finalize(object);
}

void span_stream_class_init(SpanStreamClass* klass) {
    G_INPUT_STREAM_CLASS(klass)->read_fn = span_stream_read;
    G_OBJECT_CLASS(klass)->finalize = span_stream_finalize;
}

void span_stream_init(SpanStream* self) {
    self->file = nullptr;
    self->at = self->end = 0;
}

GInputStream* span_stream_new(std::shared_ptr<const served_files::Descriptor> file, guint64 offset, guint64 length) {
    auto* self = static_cast<SpanStream*>(g_object_new(span_stream_get_type(), nullptr));
    self->file = new std::shared_ptr<const served_files::Descriptor>(std::move(file));
    self->at = offset;
    self->end = offset + length;
    return G_INPUT_STREAM(self);
}

}  // namespace

// ------------------------------------------------------------- the app's scheme

void answer_served(WebKitURISchemeRequest* request, const served_files::Registry& registry) {
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    SoupMessageHeaders* asked = webkit_uri_scheme_request_get_http_headers(request);
    const char* range = asked ? soup_message_headers_get_one(asked, "Range") : nullptr;
    served_files::Answer answer = served_files::answer(registry, method ? method : "GET",
                                                       webkit_uri_scheme_request_get_path(request),
                                                       range ? std::optional<std::string_view>{range} : std::nullopt);
    GInputStream* body = answer.body ? span_stream_new(std::move(answer.body), answer.plan.offset, answer.plan.length)
                                     : g_memory_input_stream_new();
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(body, answer.body ? static_cast<gint64>(answer.plan.length) : 0);
    g_object_unref(body);
    SoupMessageHeaders* fields = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : answer.plan.fields) {
        // WebKit takes the type apart from the fields, and shows the page only the fields.
        if (name == "Content-Type") webkit_uri_scheme_response_set_content_type(response, value.c_str());
        soup_message_headers_append(fields, name.c_str(), value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response, fields);  // takes the fields
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.plan.status), nullptr);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

// ------------------------------------------------------------- loopback HTTP

struct PlayerServer::Shared {
    std::shared_ptr<const served_files::Registry> registry;
    std::string app_origin;
    std::string host;  // "127.0.0.1:<port>"
};

namespace {

// A peer that sends or takes nothing for this long is let go.
constexpr guint stalled_seconds = 30;
// At most this many requests are answered at once; more wait for a free thread.
constexpr int at_once = 8;

// The request head up to its blank line; empty when the peer closed, stalled or
// sent more than a head may hold.
std::string read_head(GInputStream* in) {
    std::string head;
    std::array<char, 1024> buffer;
    while (head.size() <= media_http::max_head) {
        const gssize n = g_input_stream_read(in, buffer.data(), buffer.size(), nullptr, nullptr);
        if (n <= 0) return {};
        head.append(buffer.data(), static_cast<std::size_t>(n));
        for (std::string_view end : {"\r\n\r\n", "\n\n"})
            if (const auto at = head.find(end); at != std::string::npos) return head.substr(0, at);
    }
    return head;  // too long: refused as it is
}

gboolean answer_connection(GThreadedSocketService*, GSocketConnection* connection, GObject*, gpointer data) {
    const auto& shared = *static_cast<std::shared_ptr<PlayerServer::Shared>*>(data);
    g_socket_set_timeout(g_socket_connection_get_socket(connection), stalled_seconds);
    GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(connection));
    GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection));
    const std::string head = read_head(in);
    if (head.empty()) return TRUE;
    const media_http::Reply reply = media_http::reply(*shared->registry, head, shared->host, shared->app_origin);
    if (!g_output_stream_write_all(out, reply.head.data(), reply.head.size(), nullptr, nullptr, nullptr) || !reply.body)
        return TRUE;
    std::array<char, 256 * 1024> buffer;
    for (guint64 at = reply.offset, end = reply.offset + reply.length; at < end;) {
        const ssize_t n = ::pread(reply.body->get(), buffer.data(), std::min<guint64>(buffer.size(), end - at),
                                  static_cast<off_t>(at));
        // The player closing the connection (it has what it wants, or seeks) ends the write.
        if (n <= 0 || !g_output_stream_write_all(out, buffer.data(), static_cast<gsize>(n), nullptr, nullptr, nullptr))
            break;
        at += static_cast<guint64>(n);
    }
    return TRUE;
}

}  // namespace

PlayerServer::PlayerServer(std::shared_ptr<const served_files::Registry> registry, std::string app_origin)
    : shared_(std::make_shared<Shared>(Shared{std::move(registry), std::move(app_origin), {}})) {
    service_ = g_threaded_socket_service_new(at_once);
    GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    GSocketAddress* address = g_inet_socket_address_new(loopback, 0);
    GSocketAddress* bound = nullptr;
    GError* error = nullptr;
    if (g_socket_listener_add_address(G_SOCKET_LISTENER(service_), address, G_SOCKET_TYPE_STREAM,
                                      G_SOCKET_PROTOCOL_TCP, nullptr, &bound, &error)) {
        const guint16 port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
        shared_->host = "127.0.0.1:" + std::to_string(port);
        origin_ = "http://" + shared_->host;
        g_object_unref(bound);
        g_signal_connect_data(service_, "run", G_CALLBACK(answer_connection),
                              new std::shared_ptr<Shared>(shared_),
                              [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<Shared>*>(data); },
                              GConnectFlags{});
        g_socket_service_start(service_);
    } else {
        g_warning("player server: no loopback port: %s", error->message);
        g_error_free(error);
    }
    g_object_unref(address);
    g_object_unref(loopback);
}

PlayerServer::~PlayerServer() {
    g_socket_service_stop(service_);
    g_socket_listener_close(G_SOCKET_LISTENER(service_));
    g_object_unref(service_);
}

}  // namespace vexlo::platform::gtk
