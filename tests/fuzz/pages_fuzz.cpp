// libFuzzer target: a request path of the app origin mapped to a page file (decoding,
// fallbacks, content type), and the answer served for it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "pages.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view path{reinterpret_cast<const char*>(data), size};
    const std::string decoded = vexlo::pages::decode_path(path);
    const std::string name = vexlo::pages::resolve(path);
    // Every address yields a file of the table.
    if (!vexlo::pages::file(name)) __builtin_trap();
    const vexlo::pages::Response answer = vexlo::pages::serve(path);
    if (answer.status != 200 || answer.content_type.empty() || answer.content_type != vexlo::pages::content_type(name))
        __builtin_trap();
    // Decoding never lengthens a path by more than its replacement characters can.
    if (decoded.size() > path.size() * 3) __builtin_trap();
    return 0;
}
