#include "byte_ranges.hpp"

#include <algorithm>
#include <limits>

namespace vexlo::byte_ranges {

namespace {

// One range as written: first-last, first- or -suffix.
struct Spec {
    std::optional<std::uint64_t> first;
    std::optional<std::uint64_t> last;  // with `first`: the last byte; without: the suffix length
};

constexpr std::string_view blanks = " \t";

std::string_view trim(std::string_view s) {
    const auto from = s.find_first_not_of(blanks);
    if (from == std::string_view::npos) return {};
    return s.substr(from, s.find_last_not_of(blanks) - from + 1);
}

// Digits only, no sign, no overflow.
std::optional<std::uint64_t> number(std::string_view s) {
    if (s.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::optional<Spec> spec_of(std::string_view text) {
    text = trim(text);
    const auto dash = text.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const std::string_view before = text.substr(0, dash), after = text.substr(dash + 1);
    Spec spec;
    if (before.empty()) {
        spec.last = number(after);
        return spec.last ? std::optional<Spec>{spec} : std::nullopt;
    }
    spec.first = number(before);
    if (!spec.first) return std::nullopt;
    if (!after.empty()) {
        spec.last = number(after);
        if (!spec.last || *spec.last < *spec.first) return std::nullopt;
    }
    return spec;
}

// The ranges of a header by the grammar ("bytes=" then specs separated by
// commas, empty list elements allowed); nothing when it breaks the grammar.
std::optional<std::vector<Spec>> specs_of(std::string_view header) {
    header = trim(header);
    constexpr std::string_view unit = "bytes=";
    if (header.size() < unit.size()) return std::nullopt;
    // The unit's name is case-insensitive.
    for (std::size_t i = 0; i < unit.size(); ++i) {
        const char c = header[i] >= 'A' && header[i] <= 'Z' ? static_cast<char>(header[i] - 'A' + 'a') : header[i];
        if (c != unit[i]) return std::nullopt;
    }
    std::vector<Spec> specs;
    std::string_view rest = header.substr(unit.size());
    for (;;) {
        const auto comma = rest.find(',');
        const std::string_view item = trim(rest.substr(0, comma));
        if (!item.empty()) {
            if (specs.size() == max_ranges) return std::nullopt;
            auto spec = spec_of(item);
            if (!spec) return std::nullopt;
            specs.push_back(*spec);
        }
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    if (specs.empty()) return std::nullopt;
    return specs;
}

// A span [first, end) of the file.
struct Span {
    std::uint64_t first;
    std::uint64_t end;
};

Plan whole(std::uint64_t size, Fields fields) {
    fields.emplace_back("Content-Length", std::to_string(size));
    return {200, std::move(fields), 0, size};
}

}  // namespace

Plan plan(std::optional<std::string_view> range, std::uint64_t size, std::string_view mime) {
    Fields fields{{"Content-Type", std::string{mime}}, {"Accept-Ranges", "bytes"}};
    const auto specs = range ? specs_of(*range) : std::nullopt;
    if (!specs) return whole(size, std::move(fields));

    std::vector<Span> spans;
    for (const Spec& spec : *specs) {
        if (!spec.first) {  // suffix: the last n bytes
            if (*spec.last == 0 || size == 0) continue;
            spans.push_back({size - std::min(*spec.last, size), size});
            continue;
        }
        if (*spec.first >= size) continue;
        const std::uint64_t last = spec.last ? std::min(*spec.last, size - 1) : size - 1;
        spans.push_back({*spec.first, last + 1});
    }
    if (spans.empty()) {
        fields.emplace_back("Content-Range", "bytes */" + std::to_string(size));
        fields.emplace_back("Content-Length", "0");
        return {416, std::move(fields), 0, 0};
    }
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.first < b.first; });
    Span one = spans.front();
    for (const Span& next : spans) {
        // Apart: a body of several parts, which no player asks for; the whole file serves as well.
        if (next.first > one.end) return whole(size, std::move(fields));
        one.end = std::max(one.end, next.end);
    }
    fields.emplace_back("Content-Range",
                        "bytes " + std::to_string(one.first) + "-" + std::to_string(one.end - 1) + "/" + std::to_string(size));
    fields.emplace_back("Content-Length", std::to_string(one.end - one.first));
    return {206, std::move(fields), one.first, one.end - one.first};
}

}  // namespace vexlo::byte_ranges
