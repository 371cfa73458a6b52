// libFuzzer target: one message as the page posts it, read by the bridge (token,
// limits, call record, argument records) and answered by commands that read their
// members the way the product's commands do.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bridge.hpp"

namespace {

// The token the seed corpus carries, so that the fuzzer gets past the check.
constexpr const char* token = "0123456789abcdef0123456789abcdef";

vexlo::bridge::Bridge& bridge() {
    static vexlo::bridge::Bridge* made = [] {
        auto* b = new vexlo::bridge::Bridge(token);
        const auto read = [](const vexlo::bridge::Json& args) {
            vexlo::bridge::Args in{"echo", args};
            std::string text = in.text("text");
            const auto more = in.optional_text("more");
            const auto fields = in.optional_text_map("headers");
            if (!in.ok()) return vexlo::bridge::failure(in.error());
            for (const auto& [name, value] : fields) text += name + value;
            return vexlo::bridge::success({{"text", text}, {"more", more ? *more : ""}, {"args", args}});
        };
        b->add("echo", read);
        b->add_blocking("slow", read, 1);
        b->add("throws", [](const vexlo::bridge::Json& args) -> vexlo::bridge::Reply {
            return vexlo::bridge::success(args.at("missing"));  // throws for most records
        });
        return b;
    }();
    return *made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view message{reinterpret_cast<const char*>(data), size};
    // The worker answers at once, as if its thread were done already.
    const vexlo::bridge::Worker worker = [](std::function<vexlo::bridge::Reply()> work,
                                            std::function<void(vexlo::bridge::Reply)> done) { done(work()); };
    std::size_t answers = 0;
    bridge().receive(message, worker, [&answers](std::string reply) {
        ++answers;
        // Every reply is a JSON record the page can read.
        if (!nlohmann::json::accept(reply)) __builtin_trap();
    });
    if (answers > 1) __builtin_trap();  // at most one answer per message
    return 0;
}
