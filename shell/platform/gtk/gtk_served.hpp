// The served files (core/served_files.hpp) in the WebKitGTK backend: answered
// on the app's own scheme by byte ranges, and over loopback HTTP for the web
// view's media player, which plays only http, https and blob addresses. Both
// stream from the file in pieces; nothing holds a whole file.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "../../core/served_files.hpp"

namespace vexlo::platform::gtk {

// Answers a request of the app's scheme for a path under /media/.
void answer_served(WebKitURISchemeRequest* request, const served_files::Registry& registry);

// The loopback HTTP server of the served files: listens on 127.0.0.1 on a port
// of its own, answers on worker threads, and only ever names what the
// registry holds.
class PlayerServer {
public:
    PlayerServer(std::shared_ptr<const served_files::Registry> registry, std::string app_origin);
    PlayerServer(const PlayerServer&) = delete;
    PlayerServer& operator=(const PlayerServer&) = delete;
    ~PlayerServer();

    // "http://127.0.0.1:<port>"; empty when no port could be had.
    const std::string& origin() const { return origin_; }

    // What the worker threads answer with; it outlives the server while a request runs.
    struct Shared;

private:
    GSocketService* service_ = nullptr;
    std::shared_ptr<Shared> shared_;
    std::string origin_;
};

}  // namespace vexlo::platform::gtk
