#include "ggml_out.hpp"

#include <ggml.h>

namespace vexlo::recognition {

void GgmlOut::bytes(const void* data, std::size_t n) {
    if (ok_ && n) ok_ = out_.write(data, n);
}

void GgmlOut::i32(std::int32_t v) { bytes(&v, sizeof v); }

void GgmlOut::f32(float v) { bytes(&v, sizeof v); }

void GgmlOut::tensor(const std::string& name, std::span<const std::int64_t> dims, GgmlType type,
                     std::span<const float> values) {
    i32(static_cast<std::int32_t>(dims.size()));
    i32(static_cast<std::int32_t>(name.size()));
    i32(static_cast<std::int32_t>(type));
    for (auto d : dims) i32(static_cast<std::int32_t>(d));
    bytes(name.data(), name.size());
    if (type == GgmlType::F32) {
        bytes(values.data(), values.size() * sizeof(float));
        return;
    }
    half_.resize(values.size());
    ggml_fp32_to_fp16_row(values.data(), reinterpret_cast<ggml_fp16_t*>(half_.data()),
                          static_cast<std::int64_t>(values.size()));
    bytes(half_.data(), half_.size() * sizeof(std::uint16_t));
}

}  // namespace vexlo::recognition
