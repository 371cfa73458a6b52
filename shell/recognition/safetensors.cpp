/*
 * Parses a safetensors file in two steps. read_safetensors reads the length prefix and JSON header
 * and checks every entry against the file's size, yielding tensors with absolute byte ranges but
 * no data. read_tensor_f32 then loads one of those tensors from the same reader and widens it to
 * float. Failures come back as German text in error.
 */
#include "safetensors.hpp"

#include <nlohmann/json.hpp>

#include <bit>
#include <cstring>
#include <limits>

namespace vexlo::recognition {
namespace {

// Checkpoint headers are a few hundred kilobytes at most; a larger length is
// not a safetensors file.
constexpr std::uint64_t kMaxHeader = 64u << 20;

// Bytes per element, with 0 for an unknown type, which makes read_safetensors reject the whole
// file. More types are accepted here than read_tensor_f32 can convert, so a file may hold integer
// tensors as long as nobody loads them as floats.
std::size_t dtype_size(const std::string& dtype) {
    if (dtype == "F32" || dtype == "I32" || dtype == "U32") return 4;
    if (dtype == "F16" || dtype == "BF16" || dtype == "I16" || dtype == "U16") return 2;
    if (dtype == "F64" || dtype == "I64" || dtype == "U64") return 8;
    if (dtype == "I8" || dtype == "U8" || dtype == "BOOL") return 1;
    return 0;
}

// Widens an IEEE half to a float without rounding, as every half value has an exact float
// equivalent.
float half_to_float(std::uint16_t h) {
    const std::uint32_t sign = (h & 0x8000u) << 16;
    std::uint32_t exp = (h >> 10) & 0x1f;
    std::uint32_t mant = h & 0x3ffu;
    std::uint32_t bits;
    if (exp == 0x1f) {
        // Infinity and NaN keep their mantissa, so a NaN stays a NaN.
        bits = sign | 0x7f800000u | (mant << 13);
    } else if (exp != 0) {
        // The exponent bias goes from 15 to 127, hence + 112: 0x3C00 has exponent 15, which
        // becomes 127, giving 1.0.
        bits = sign | ((exp + 112) << 23) | (mant << 13);
    } else if (mant == 0) {
        bits = sign;
    } else {  // subnormal: normalise
        // The mantissa is shifted up until its implicit leading bit appears, lowering the exponent
        // each time. For 0x0001 that takes 10 shifts, so 113 becomes 103 and the value is 2^-24.
        exp = 113;
        while (!(mant & 0x400u)) {
            mant <<= 1;
            --exp;
        }
        bits = sign | (exp << 23) | ((mant & 0x3ffu) << 13);
    }
    return std::bit_cast<float>(bits);
}

}  // namespace

std::int64_t TensorInfo::elements() const {
    // A scalar has an empty shape and counts as one element.
    std::int64_t n = 1;
    for (auto d : shape) n *= d;
    return n;
}

// The pointer refers into tensors, so it is valid only while that vector is neither changed nor
// destroyed.
const TensorInfo* SafeTensors::find(const std::string& name) const {
    for (const auto& t : tensors)
        if (t.name == name) return &t;
    return nullptr;
}

std::optional<SafeTensors> read_safetensors(Reader& file, const std::string& what, std::string& error) {
    const std::string bad = what + " ist keine gültige safetensors-Datei.";
    std::uint8_t len_bytes[8];
    if (!file.read_at(0, len_bytes, 8)) {
        error = bad;
        return std::nullopt;
    }
    std::uint64_t header_len = 0;
    // The length is little-endian, so the loop starts at the last byte: 10 01 00 … in hex gives
    // 0x110 = 272.
    for (int i = 7; i >= 0; --i) header_len = (header_len << 8) | len_bytes[i];
    // The 8-byte read above succeeded, so the size is at least 8 and the subtraction cannot wrap.
    // The upper limit also bounds the allocation that follows.
    if (header_len < 2 || header_len > kMaxHeader || header_len > file.size() - 8) {
        error = bad;
        return std::nullopt;
    }
    std::string header(header_len, '\0');
    if (!file.read_at(8, header.data(), header.size())) {
        error = bad;
        return std::nullopt;
    }
    // With exceptions turned off, a syntax error yields a discarded value, which the object test
    // below catches.
    const auto json = nlohmann::json::parse(header, nullptr, false);
    if (!json.is_object()) {
        error = bad;
        return std::nullopt;
    }
    const std::uint64_t data_start = 8 + header_len;
    const std::uint64_t data_size = file.size() - data_start;
    SafeTensors out;
    // The JSON object iterates in order of name, so tensors does not follow the order of the data
    // in the file.
    for (const auto& [name, entry] : json.items()) {
        if (name == "__metadata__") continue;
        const auto dtype = entry.find("dtype");
        const auto shape = entry.find("shape");
        const auto offsets = entry.find("data_offsets");
        if (!entry.is_object() || dtype == entry.end() || !dtype->is_string() || shape == entry.end() ||
            !shape->is_array() || offsets == entry.end() || !offsets->is_array() || offsets->size() != 2 ||
            !(*offsets)[0].is_number_unsigned() || !(*offsets)[1].is_number_unsigned()) {
            error = bad;
            return std::nullopt;
        }
        TensorInfo t;
        t.name = name;
        t.dtype = dtype->get<std::string>();
        std::uint64_t elements = 1;
        for (const auto& d : *shape) {
            if (!d.is_number_unsigned() || d.get<std::uint64_t>() > (1ull << 40)) {
                error = bad;
                return std::nullopt;
            }
            t.shape.push_back(d.get<std::int64_t>());
            elements *= d.get<std::uint64_t>();
            if (elements > (1ull << 40)) {
                error = bad;
                return std::nullopt;
            }
        }
        const std::uint64_t b = (*offsets)[0].get<std::uint64_t>();
        const std::uint64_t e = (*offsets)[1].get<std::uint64_t>();
        const std::size_t unit = dtype_size(t.dtype);
        // The byte range must match shape and type exactly; read_tensor_f32 relies on this, as it
        // takes its read length from the shape and never looks at end.
        if (unit == 0 || b > e || e > data_size || e - b != elements * unit) {
            error = bad;
            return std::nullopt;
        }
        // Header offsets count from the end of the header. With a 272-byte header data starts at
        // 280, so an F32 tensor of shape [2, 2] at [0, 16] occupies 280 to 296.
        t.begin = data_start + b;
        t.end = data_start + e;
        out.tensors.push_back(std::move(t));
    }
    return out;
}

bool read_tensor_f32(Reader& file, const TensorInfo& tensor, std::vector<float>& values, std::string& error) {
    const auto n = static_cast<std::size_t>(tensor.elements());
    // Resized before anything is read, so after a failure values holds no usable data.
    values.resize(n);
    const auto fail = [&] {
        error = "Der Tensor " + tensor.name + " konnte nicht gelesen werden.";
        return false;
    };
    if (tensor.dtype == "F32") {
        // Safetensors data is little-endian, as are the machines ggml runs on.
        return file.read_at(tensor.begin, values.data(), n * 4) || fail();
    }
    if (tensor.dtype != "F16" && tensor.dtype != "BF16") {
        error = "Der Tensor " + tensor.name + " hat den nicht unterstützten Typ " + tensor.dtype + ".";
        return false;
    }
    std::vector<std::uint8_t> raw(n * 2);
    if (!file.read_at(tensor.begin, raw.data(), raw.size())) return fail();
    const bool bf16 = tensor.dtype == "BF16";
    for (std::size_t i = 0; i < n; ++i) {
        const auto h = static_cast<std::uint16_t>(raw[2 * i] | (raw[2 * i + 1] << 8));
        // BF16 is the upper half of a float, so a shift restores it: 0x3F80 becomes 0x3F800000,
        // which is 1.0.
        values[i] = bf16 ? std::bit_cast<float>(static_cast<std::uint32_t>(h) << 16) : half_to_float(h);
    }
    return true;
}

}  // namespace vexlo::recognition
