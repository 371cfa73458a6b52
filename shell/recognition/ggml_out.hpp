// The record writer shared by both conversions into whisper.cpp's ggml files:
// little-endian 32-bit integers, length-prefixed strings and tensors (their
// dimensions innermost first, as ggml counts them, then their name and data).
#pragma once

#include "io.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vexlo::recognition {

inline constexpr std::int32_t kGgmlMagic = 0x67676d6c;  // "ggml"

enum class GgmlType : std::int32_t { F32 = 0, F16 = 1 };

class GgmlOut {
public:
    explicit GgmlOut(Writer& out) : out_(out) {}

    void i32(std::int32_t v);
    void f32(float v);
    void bytes(const void* data, std::size_t n);
    // A tensor record: dims innermost first; the values are stored as `type`
    // (F16 rounds to nearest even, as numpy's astype does).
    void tensor(const std::string& name, std::span<const std::int64_t> dims, GgmlType type,
                std::span<const float> values);

    // False once a write failed; later writes are skipped.
    bool ok() const { return ok_; }

private:
    Writer& out_;
    bool ok_ = true;
    std::vector<std::uint16_t> half_;
};

}  // namespace vexlo::recognition
