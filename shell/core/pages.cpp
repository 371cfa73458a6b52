#include "pages.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "pages_table.hpp"

namespace vexlo::pages {
namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// Length of the valid UTF-8 sequence starting at s[i], or 0 when the bytes there
// are not one; `consumed` then tells how many bytes form the maximal invalid subpart.
std::size_t valid_sequence(std::string_view s, std::size_t i, std::size_t& consumed) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = byte(i);
    consumed = 1;
    if (c < 0x80) return 1;
    std::size_t need;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        need = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
        need = 2;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        need = 3;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    for (std::size_t k = 1; k <= need; ++k) {
        if (i + k >= s.size()) return 0;
        const unsigned char next = byte(i + k);
        const unsigned char low = k == 1 ? lo : 0x80, high = k == 1 ? hi : 0xBF;
        if (next < low || next > high) return 0;
        consumed = k + 1;
    }
    return need + 1;
}

std::string to_valid_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t consumed;
        const std::size_t length = valid_sequence(bytes, i, consumed);
        if (length) {
            out.append(bytes.substr(i, length));
            i += length;
        } else {
            out.append(replacement);
            i += consumed;
        }
    }
    return out;
}

const Entry* find(std::string_view name) {
    const auto entries = table();
    std::string key{"/"};
    key += name;
    const auto it = std::lower_bound(entries.begin(), entries.end(), key,
                                     [](const Entry& e, const std::string& k) { return std::string_view{e.path} < k; });
    if (it == entries.end() || std::string_view{it->path} != key) return nullptr;
    return &*it;
}

}  // namespace

std::string decode_path(std::string_view raw) {
    if (!raw.empty() && raw.back() == '/') raw.remove_suffix(1);
    std::string bytes;
    bytes.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        int high, low;
        if (raw[i] == '%' && i + 2 < raw.size() && (high = hex_value(raw[i + 1])) >= 0 &&
            (low = hex_value(raw[i + 2])) >= 0) {
            bytes += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            bytes += raw[i];
        }
    }
    return to_valid_utf8(bytes);
}

std::string resolve(std::string_view raw_path) {
    const std::string path = decode_path(raw_path);
    const std::string name = path.empty() ? "index.html" : (path[0] == '/' ? path.substr(1) : path);
    for (const std::string& candidate : {name, name + ".html", name + "/index.html"})
        if (find(candidate)) return candidate;
    return "index.html";
}

std::string content_type(std::string_view name) {
    static constexpr std::pair<std::string_view, std::string_view> types[] = {
        {".html", "text/html"},        {".js", "text/javascript"},   {".mjs", "text/javascript"},
        {".json", "application/json"}, {".png", "image/png"},        {".woff", "application/font-woff"},
        {".css", "text/css"},          {".webmanifest", "application/manifest+json"},
        {".svg", "image/svg+xml"},     {".txt", "text/plain"},       {".wasm", "application/wasm"},
    };
    for (const auto& [ending, type] : types)
        if (name.ends_with(ending)) return std::string{type};
    return "application/octet-stream";
}

std::optional<std::string> file(std::string_view name) {
    const Entry* entry = find(name);
    if (!entry) return std::nullopt;
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    std::string out;
    std::size_t available_in = entry->size;
    const std::uint8_t* next_in = entry->data;
    std::array<std::uint8_t, 65536> buffer;
    BrotliDecoderResult result;
    do {
        std::size_t available_out = buffer.size();
        std::uint8_t* next_out = buffer.data();
        result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
        out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - available_out);
    } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
    BrotliDecoderDestroyInstance(state);
    if (result != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;  // a corrupt table entry is a build fault
    return out;
}

Response serve(std::string_view raw_path) {
    const std::string name = resolve(raw_path);
    return {file(name).value_or(std::string{}), content_type(name), 200};
}

}  // namespace vexlo::pages
