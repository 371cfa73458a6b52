// The record writer shared by both conversions into whisper.cpp's ggml files:
// little-endian 32-bit integers, length-prefixed strings and tensors (their
// dimensions innermost first, as ggml counts them, then their name and data).
// Matrices may be stored in one of ggml's quantized block types, which
// whisper.cpp loads as they are (as whisper.cpp's own quantize tool writes them).
#pragma once

#include "io.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vexlo::recognition {

inline constexpr std::int32_t kGgmlMagic = 0x67676d6c;  // "ggml"

// ggml's numbers for the tensor types written here.
enum class GgmlType : std::int32_t { F32 = 0, F16 = 1, Q5_0 = 6, Q5_1 = 7, Q8_0 = 8 };

// The weight types by the names the tools and job records use ("f16", "q8_0", "q5_1", "q5_0").
inline constexpr std::pair<std::string_view, GgmlType> kMatrixTypes[] = {
    {"f16", GgmlType::F16}, {"q8_0", GgmlType::Q8_0}, {"q5_1", GgmlType::Q5_1}, {"q5_0", GgmlType::Q5_0}};

constexpr std::optional<GgmlType> matrix_type(std::string_view name) {
    for (const auto& [n, t] : kMatrixTypes)
        if (n == name) return t;
    return std::nullopt;
}

constexpr std::string_view matrix_name(GgmlType type) {
    for (const auto& [n, t] : kMatrixTypes)
        if (t == type) return n;
    return "f16";
}

// The header's "ftype" of a model whose matrices are of `matrices`: ggml's file
// type, plus 1000 × the quantization format's version for a quantized one.
std::int32_t ggml_file_type(GgmlType matrices);

// Whether `type` stores rows of `row` values (a quantized type needs whole blocks).
bool fits_rows(GgmlType type, std::int64_t row);

class GgmlOut {
public:
    explicit GgmlOut(Writer& out) : out_(out) {}

    void i32(std::int32_t v);
    void f32(float v);
    void bytes(const void* data, std::size_t n);
    // A tensor record: dims innermost first; the values are stored as `type`
    // (F16 rounds to nearest even, as numpy's astype does; a quantized type
    // takes rows of dims[0] values, which fits_rows must allow).
    void tensor(const std::string& name, std::span<const std::int64_t> dims, GgmlType type,
                std::span<const float> values);

    // False once a write failed; later writes are skipped.
    bool ok() const { return ok_; }

private:
    Writer& out_;
    bool ok_ = true;
    std::vector<std::uint16_t> half_;
    std::vector<std::uint8_t> blocks_;
};

}  // namespace vexlo::recognition
