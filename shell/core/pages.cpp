#include "pages.hpp"

#include <brotli/decode.h>

#include <algorithm>

#include "pages_table.hpp"

namespace vexlo::pages {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the valid UTF-8 sequence starting at s[i], or 0 when the bytes there
// are not one; `consumed` then tells how many bytes form the maximal invalid subpart.
size_t validSequence(std::string_view s, size_t i, size_t& consumed) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  consumed = 1;
  if (c < 0x80) return 1;
  size_t need;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) need = 1;
  else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else return 0;
  for (size_t k = 1; k <= need; ++k) {
    if (i + k >= s.size()) return 0;
    unsigned char cc = b(i + k);
    unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    if (cc < l || cc > h) return 0;
    consumed = k + 1;
  }
  return need + 1;
}

std::string toValidUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    size_t consumed;
    size_t len = validSequence(bytes, i, consumed);
    if (len) {
      out.append(bytes.substr(i, len));
      i += len;
    } else {
      out.append(kReplacement);
      i += consumed;
    }
  }
  return out;
}

const Entry* find(std::string_view name) {
  auto t = table();
  std::string key = "/" + std::string(name);
  auto it = std::lower_bound(t.begin(), t.end(), key,
                             [](const Entry& e, const std::string& k) { return std::string_view(e.path) < k; });
  if (it == t.end() || std::string_view(it->path) != key) return nullptr;
  return &*it;
}

bool endsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

}  // namespace

std::string decodePath(std::string_view raw) {
  if (!raw.empty() && raw.back() == '/') raw.remove_suffix(1);
  std::string bytes;
  bytes.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    int h, l;
    if (raw[i] == '%' && i + 2 < raw.size() && (h = hexValue(raw[i + 1])) >= 0 && (l = hexValue(raw[i + 2])) >= 0) {
      bytes += static_cast<char>(h * 16 + l);
      i += 2;
    } else {
      bytes += raw[i];
    }
  }
  return toValidUtf8(bytes);
}

std::string resolve(std::string_view rawPath) {
  std::string path = decodePath(rawPath);
  std::string name = path.empty() ? "index.html" : (path[0] == '/' ? path.substr(1) : path);
  for (const std::string& candidate : {name, name + ".html", name + "/index.html"})
    if (find(candidate)) return candidate;
  return "index.html";
}

std::string contentType(std::string_view name) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html"},         {".js", "text/javascript"},       {".mjs", "text/javascript"},
      {".json", "application/json"},  {".png", "image/png"},            {".woff", "application/font-woff"},
      {".css", "text/css"},           {".webmanifest", "application/manifest+json"},
      {".svg", "image/svg+xml"},      {".txt", "text/plain"},           {".wasm", "application/wasm"},
  };
  for (auto [ext, type] : kTypes)
    if (endsWith(name, ext)) return std::string(type);
  return "application/octet-stream";
}

std::optional<std::string> file(std::string_view name) {
  const Entry* e = find(name);
  if (!e) return std::nullopt;
  auto* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  std::string out;
  size_t availIn = e->size;
  const uint8_t* next = e->data;
  uint8_t buf[65536];
  BrotliDecoderResult r;
  do {
    size_t availOut = sizeof buf;
    uint8_t* o = buf;
    r = BrotliDecoderDecompressStream(state, &availIn, &next, &availOut, &o, nullptr);
    out.append(reinterpret_cast<char*>(buf), sizeof buf - availOut);
  } while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
  BrotliDecoderDestroyInstance(state);
  if (r != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;  // a corrupt table entry is a build fault
  return out;
}

Response serve(std::string_view rawPath) {
  std::string name = resolve(rawPath);
  return {file(name).value_or(std::string()), contentType(name), 200};
}

}  // namespace vexlo::pages
