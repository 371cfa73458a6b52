// How a request for part of a file is answered: the Range header read against
// the file's length, and the status, header fields and byte span of the answer.
// Pure: no file is touched, so every case is a row of a table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vexlo::byte_ranges {

using Fields = std::vector<std::pair<std::string, std::string>>;

// The answer to one request: its status (200, 206 or 416), the header fields
// that describe the body, and the bytes [offset, offset + length) it carries.
struct Plan {
    int status = 200;
    Fields fields;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

// Requests listing more ranges than this are answered whole: nobody plays a
// video with them, and reading them costs more the more there are.
inline constexpr std::size_t max_ranges = 16;

// The answer for a file of `size` bytes of type `mime` to a request with the
// Range header `range` (none: the whole file). One range, or ranges that
// overlap or touch, give 206 with that one span; a range that starts past the
// end, or a suffix of 0 bytes, gives 416. A header that is not a byte range
// by the grammar, or ranges that stay apart, are ignored: the whole file, 200.
Plan plan(std::optional<std::string_view> range, std::uint64_t size, std::string_view mime);

}  // namespace vexlo::byte_ranges
