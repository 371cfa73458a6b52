// A reader of the safetensors format (an 8-byte little-endian header length,
// a JSON header naming each tensor's dtype, shape and byte range, then the raw
// data), as Hugging Face checkpoints and the Silero VAD package ship their
// weights. Only the header is held in memory; tensors are read one at a time.
#pragma once

#include "io.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vexlo::recognition {

struct TensorInfo {
    std::string name;
    std::string dtype;             // "F32", "F16", "BF16", …
    std::vector<std::int64_t> shape;  // outermost first, as PyTorch has it
    std::uint64_t begin = 0;       // absolute byte range in the file
    std::uint64_t end = 0;

    std::int64_t elements() const;
};

struct SafeTensors {
    std::vector<TensorInfo> tensors;  // in header order
    const TensorInfo* find(const std::string& name) const;
};

// Reads and checks the header: every byte range inside the file and of the size
// its dtype and shape need. Nothing on a file that is not safetensors, with
// `error` set (German, naming `what`, the file as the user knows it).
std::optional<SafeTensors> read_safetensors(Reader& file, const std::string& what, std::string& error);

// The tensor's values as 32-bit floats, from F32, F16 or BF16.
bool read_tensor_f32(Reader& file, const TensorInfo& tensor, std::vector<float>& values, std::string& error);

}  // namespace vexlo::recognition
