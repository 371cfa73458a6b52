// Answers requests on the app's own origin from the built-in page table.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vexlo::pages {

struct Response {
    std::string body;          // decompressed file bytes
    std::string content_type;  // e.g. "text/html"
    int status = 200;          // always 200: every address yields a page
};

// Drops one trailing "/" and percent-decodes as UTF-8; invalid sequences become U+FFFD.
std::string decode_path(std::string_view raw_path);

// The table name (without leading "/") a request path resolves to, following the fallbacks.
std::string resolve(std::string_view raw_path);

// Content type by file name.
std::string content_type(std::string_view name);

// Decompressed bytes of a table entry, or nothing when the name is not in the table.
std::optional<std::string> file(std::string_view name);

// The full answer for a request path (query and fragment already removed).
Response serve(std::string_view raw_path);

}  // namespace vexlo::pages
