// libFuzzer target: a request for a served file. The first eight bytes are the file's
// length, the rest a Range header for it and then, as one request head, what a
// program on the machine may send the loopback server.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "byte_ranges.hpp"
#include "media_http.hpp"
#include "served_files.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 8) return 0;
    std::uint64_t length = 0;
    std::memcpy(&length, data, 8);
    const std::string_view rest{reinterpret_cast<const char*>(data) + 8, size - 8};
    const std::string_view range = rest.substr(0, rest.find('\n'));

    const auto plan = vexlo::byte_ranges::plan(range, length, "video/mp4");
    // The span lies within the file and the fields say what the body is.
    if (plan.offset > length || plan.length > length - plan.offset) __builtin_trap();
    if (plan.status == 206 && plan.length == 0) __builtin_trap();
    if (plan.status == 200 && (plan.offset != 0 || plan.length != length)) __builtin_trap();
    bool told = false;
    for (const auto& [name, value] : plan.fields)
        if (name == "Content-Length") told = value == std::to_string(plan.length);
    if (!told) __builtin_trap();

    // Nothing is registered: whatever the head, no body is ever read.
    static const vexlo::served_files::Registry empty;
    const auto reply = vexlo::media_http::reply(empty, rest, "127.0.0.1:4711", "vexlo://localhost");
    if (reply.body || !reply.head.ends_with("\r\n\r\n")) __builtin_trap();
    return 0;
}
