/*
 * Writes the parts of a ggml file to a Writer, everything through bytes(), which remembers the
 * first failure and turns later calls into no-ops, so callers may write a whole record and ask
 * ok() afterwards.
 */
#include "ggml_out.hpp"

#include <ggml.h>

namespace vexlo::recognition {

void GgmlOut::bytes(const void* data, std::size_t n) {
    // Zero bytes, such as an empty token, never reach the Writer and cannot change the state.
    if (ok_ && n) ok_ = out_.write(data, n);
}

void GgmlOut::i32(std::int32_t v) { bytes(&v, sizeof v); }

void GgmlOut::f32(float v) { bytes(&v, sizeof v); }

std::int32_t ggml_file_type(GgmlType matrices) {
    switch (matrices) {
        case GgmlType::F32: return GGML_FTYPE_ALL_F32;
        case GgmlType::F16: return GGML_FTYPE_MOSTLY_F16;
        case GgmlType::Q5_0: return GGML_QNT_VERSION * GGML_QNT_VERSION_FACTOR + GGML_FTYPE_MOSTLY_Q5_0;
        case GgmlType::Q5_1: return GGML_QNT_VERSION * GGML_QNT_VERSION_FACTOR + GGML_FTYPE_MOSTLY_Q5_1;
        case GgmlType::Q8_0: return GGML_QNT_VERSION * GGML_QNT_VERSION_FACTOR + GGML_FTYPE_MOSTLY_Q8_0;
    }
    return GGML_FTYPE_MOSTLY_F16;
}

bool fits_rows(GgmlType type, std::int64_t row) {
    // The test for a positive row comes first because 0 would pass the remainder test.
    return row > 0 && row % ggml_blck_size(static_cast<ggml_type>(type)) == 0;
}

void GgmlOut::tensor(const std::string& name, std::span<const std::int64_t> dims, GgmlType type,
                     std::span<const float> values) {
    // The lengths and the type precede the name and data, so a reader knows how much to expect.
    i32(static_cast<std::int32_t>(dims.size()));
    i32(static_cast<std::int32_t>(name.size()));
    i32(static_cast<std::int32_t>(type));
    for (auto d : dims) i32(static_cast<std::int32_t>(d));
    bytes(name.data(), name.size());
    if (type == GgmlType::F32) {
        bytes(values.data(), values.size() * sizeof(float));
        return;
    }
    if (type != GgmlType::F16) {
        const auto t = static_cast<ggml_type>(type);
        const std::int64_t row = dims.empty() ? 1 : dims[0];
        const std::int64_t rows = static_cast<std::int64_t>(values.size()) / row;
        // For Q8_0 with dims {384, 1536}: 1536 rows of 12 blocks at 34 bytes, 408 bytes each,
        // 626688 in all.
        blocks_.resize(ggml_row_size(t, row) * static_cast<std::size_t>(rows));
        const std::size_t size = ggml_quantize_chunk(t, values.data(), blocks_.data(), 0, rows, row, nullptr);
        bytes(blocks_.data(), size);
        return;
    }
    // Like blocks_, this buffer is a member so that its memory is reused from tensor to tensor.
    half_.resize(values.size());
    ggml_fp32_to_fp16_row(values.data(), reinterpret_cast<ggml_fp16_t*>(half_.data()),
                          static_cast<std::int64_t>(values.size()));
    bytes(half_.data(), half_.size() * sizeof(std::uint16_t));
}

}  // namespace vexlo::recognition
