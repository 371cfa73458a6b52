// The served files over plain HTTP/1.1 on the loopback interface, for web view
// engines whose media player reads only http and https addresses (WebKitGTK's
// GStreamer player plays neither the app's own scheme nor any other). The
// backend only moves bytes; reading the request and deciding the answer is here.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "served_files.hpp"

namespace vexlo::media_http {

// Longer request heads are refused unread: a player's fits in a few hundred bytes.
inline constexpr std::size_t max_head = 16 * 1024;

struct Request {
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> fields;  // names in lower case, values trimmed

    // The value of the first field of this (lower-case) name.
    std::optional<std::string_view> field(std::string_view name) const;
};

// Reads a request head: the text before the blank line that ends it. Nothing
// when it is not an HTTP/1.x request by the grammar (request line, then
// "name: value" lines with token names, each line ending in CRLF or LF).
std::optional<Request> parse(std::string_view head);

// What is written back: the response head (status line, fields, blank line),
// then `length` bytes of `body` from `offset`.
struct Reply {
    std::string head;
    std::shared_ptr<const served_files::Descriptor> body;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

// The reply to one request head. `host` is the address the server listens on
// ("127.0.0.1:port"): a request naming another host (a page of another site
// whose name was pointed at this machine) gets 404 like any unknown name.
// `origin` is the app's origin, the only one whose pages may read the bytes.
Reply reply(const served_files::Registry& registry, std::string_view head, std::string_view host, std::string_view origin);

}  // namespace vexlo::media_http
