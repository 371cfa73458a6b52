/*
 * Turns the text of one HTTP request head into a complete response head plus the body range to
 * send after it. parse checks the grammar strictly and copies method, target and fields out; reply
 * then checks the Host field, reduces the target to a path and lets served_files decide status,
 * range and body. The shared CORS, cache and connection fields are added last, before the head is
 * written out. Nothing is kept between requests, and no socket is touched here.
 */
#include "media_http.hpp"

#include <algorithm>
#include <cctype>

namespace vexlo::media_http {

namespace {

// Token characters of a method or field name.
bool is_token(std::string_view s) {
    static constexpr std::string_view extra = "!#$%&'*+-.^_`|~";
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        // isalnum is undefined for negative values, which a plain char above 0x7f can have, hence
        // the cast.
        return std::isalnum(static_cast<unsigned char>(c)) || extra.find(c) != std::string_view::npos;
    });
}

std::string_view trim(std::string_view s) {
    constexpr std::string_view blanks = " \t";
    const auto from = s.find_first_not_of(blanks);
    if (from == std::string_view::npos) return {};
    // For " a b " from is 1 and the last non-blank is at 3, so three characters, "a b", remain;
    // inner blanks stay.
    return s.substr(from, s.find_last_not_of(blanks) - from + 1);
}

std::string lower(std::string_view s) {
    std::string out{s};
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

const char* reason(int status) {
    switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 416: return "Range Not Satisfiable";
    default: return "Error";
    }
}

std::string head_of(int status, const byte_ranges::Fields& fields) {
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reason(status) + "\r\n";
    for (const auto& [name, value] : fields) head += name + ": " + value + "\r\n";
    return head + "\r\n";
}

// Every answer may be read by the app's pages, its range fields too, closes its
// connection and is kept by no cache: the bytes are a user's file, read again
// from the disk on every request.
void add_common(byte_ranges::Fields& fields, std::string_view origin) {
    fields.emplace_back("Access-Control-Allow-Origin", std::string{origin});
    fields.emplace_back("Access-Control-Expose-Headers", "Content-Range, Accept-Ranges, Content-Length");
    fields.emplace_back("Cache-Control", "no-store");
    fields.emplace_back("Connection", "close");
}

}  // namespace

std::optional<std::string_view> Request::field(std::string_view name) const {
    // The comparison is exact and the first match wins, so a repeated field's later values are
    // ignored.
    for (const auto& [key, value] : fields)
        if (key == name) return value;
    return std::nullopt;
}

std::optional<Request> parse(std::string_view head) {
    if (head.size() > max_head) return std::nullopt;
    Request request;
    bool first = true;
    while (!head.empty()) {
        const auto end = head.find('\n');
        std::string_view line = head.substr(0, end);
        head = end == std::string_view::npos ? std::string_view{} : head.substr(end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        // A CR inside a line or a NUL anywhere refuses the request. The explicit length 2 is
        // needed because a plain literal would end at the NUL.
        if (line.find_first_of(std::string_view{"\r\0", 2}) != std::string_view::npos) return std::nullopt;
        if (first) {
            first = false;
            const auto a = line.find(' ');
            const auto b = a == std::string_view::npos ? a : line.find(' ', a + 1);
            // Exactly two spaces are accepted. In "GET /a HTTP/1.1" a is 3 and b is 6, so the
            // target is the two characters from position 4.
            if (b == std::string_view::npos || line.find(' ', b + 1) != std::string_view::npos) return std::nullopt;
            const std::string_view method = line.substr(0, a), target = line.substr(a + 1, b - a - 1),
                                   version = line.substr(b + 1);
            if (!is_token(method) || target.empty() || (version != "HTTP/1.1" && version != "HTTP/1.0"))
                return std::nullopt;
            request.method = method;
            request.target = target;
            continue;
        }
        const auto colon = line.find(':');
        // The name must touch its colon: "Host : x" is refused because a blank is no token
        // character, and so is a continuation line that starts with a blank. An empty line has no
        // colon and is refused as well.
        if (colon == std::string_view::npos || !is_token(line.substr(0, colon))) return std::nullopt;
        request.fields.emplace_back(lower(line.substr(0, colon)), std::string{trim(line.substr(colon + 1))});
    }
    // An empty head never reaches the request line.
    if (first) return std::nullopt;
    return request;
}

Reply reply(const served_files::Registry& registry, std::string_view head, std::string_view host, std::string_view origin) {
    const auto request = parse(head);
    if (!request) {
        byte_ranges::Fields fields{{"Content-Length", "0"}};
        add_common(fields, origin);
        return {head_of(400, fields), nullptr, 0, 0};
    }
    // Only origin-form targets ("/path?query") name a file here.
    const std::string_view target = request->target;
    const std::string_view path = target.starts_with('/') ? target.substr(0, target.find_first_of("?#")) : std::string_view{};
    // The port is part of the comparison, and a missing Host compares unequal. In both cases the
    // empty path replaces the requested one and the range is dropped.
    served_files::Answer answer = request->field("host") == host
                                      ? served_files::answer(registry, request->method, path, request->field("range"))
                                      : served_files::answer(registry, request->method, {}, std::nullopt);
    add_common(answer.plan.fields, origin);
    return {head_of(answer.plan.status, answer.plan.fields), std::move(answer.body), answer.plan.offset,
            answer.plan.length};
}

}  // namespace vexlo::media_http
