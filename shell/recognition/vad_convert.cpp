/*
 * Writes a ggml file in one forward pass: first the fixed header, then the tensors in table order.
 * The table drives the second half: each row is looked up in the source, checked against its
 * expected shape, read as floats and written under its new name and type. The header's layer sizes
 * are constants, so they must agree with the table's shapes. A failure can leave part of the file
 * in the writer, which the caller has to discard.
 */
#include "vad_convert.hpp"

#include "ggml_out.hpp"
#include "safetensors.hpp"

#include <vector>

namespace vexlo::recognition {
namespace {

// One row of the conversion. The shape is compared with the source as it stands, unit dimensions
// included; squeezing happens only on writing.
struct VadTensor {
    const char* file_name;              // in silero_vad_16k.safetensors
    const char* ggml_name;              // the PyTorch module's name, as whisper.cpp looks it up
    std::vector<std::int64_t> shape;    // outermost first
    bool keep_unit_dims;                // the STFT basis keeps its [258, 1, 256]; the rest are squeezed
    GgmlType type;
};

// In the order whisper.cpp's conversion script writes them.
const std::vector<VadTensor>& vad_tensors() {
    static const std::vector<VadTensor> t = {
        {"conv1.weight", "_model.encoder.0.reparam_conv.weight", {128, 129, 3}, false, GgmlType::F16},
        {"conv1.bias", "_model.encoder.0.reparam_conv.bias", {128}, false, GgmlType::F32},
        {"conv2.weight", "_model.encoder.1.reparam_conv.weight", {64, 128, 3}, false, GgmlType::F16},
        {"conv2.bias", "_model.encoder.1.reparam_conv.bias", {64}, false, GgmlType::F32},
        {"conv3.weight", "_model.encoder.2.reparam_conv.weight", {64, 64, 3}, false, GgmlType::F16},
        {"conv3.bias", "_model.encoder.2.reparam_conv.bias", {64}, false, GgmlType::F32},
        {"conv4.weight", "_model.encoder.3.reparam_conv.weight", {128, 64, 3}, false, GgmlType::F16},
        {"conv4.bias", "_model.encoder.3.reparam_conv.bias", {128}, false, GgmlType::F32},
        {"lstm_cell.weight_ih", "_model.decoder.rnn.weight_ih", {512, 128}, false, GgmlType::F32},
        {"lstm_cell.weight_hh", "_model.decoder.rnn.weight_hh", {512, 128}, false, GgmlType::F32},
        {"lstm_cell.bias_ih", "_model.decoder.rnn.bias_ih", {512}, false, GgmlType::F32},
        {"lstm_cell.bias_hh", "_model.decoder.rnn.bias_hh", {512}, false, GgmlType::F32},
        {"final_conv.weight", "_model.decoder.decoder.2.weight", {1, 128, 1}, false, GgmlType::F16},
        {"final_conv.bias", "_model.decoder.decoder.2.bias", {1}, false, GgmlType::F32},
        {"stft_conv.weight", "_model.stft.forward_basis_buffer", {258, 1, 256}, true, GgmlType::F16},
    };
    return t;
}

}  // namespace

bool convert_silero_vad(Reader& safetensors, const SileroVersion& version, Writer& out, std::string& error) {
    const auto file = read_safetensors(safetensors, "Das Silero-VAD-Modell", error);
    if (!file) return false;

    GgmlOut g(out);
    g.i32(kGgmlMagic);
    const std::string type = "silero-16k";
    // The model type is written as a length and then its bytes, with no terminating zero.
    g.i32(static_cast<std::int32_t>(type.size()));
    g.bytes(type.data(), type.size());
    g.i32(version.major);
    g.i32(version.minor);
    g.i32(version.patch);
    g.i32(512);  // window: samples per probability at 16 kHz
    g.i32(64);   // context carried from the previous window
    // Channels of the four encoder convolutions, matching the first two dimensions of their
    // weights in the table. Each output feeds the next input: 129 to 128, 64, 64 and back to 128,
    // the LSTM's input size.
    const int in[4] = {129, 128, 64, 64}, outc[4] = {128, 64, 64, 128};
    g.i32(4);
    for (int i = 0; i < 4; ++i) {
        g.i32(in[i]);
        g.i32(outc[i]);
        g.i32(3);  // kernel size
    }
    g.i32(128);  // LSTM input
    // The LSTM weights have 512 rows because PyTorch stacks the four gates: 4 × 128 hidden.
    g.i32(128);  // LSTM hidden
    g.i32(128);  // final convolution in
    g.i32(1);    // final convolution out

    std::vector<float> values;
    for (const auto& want : vad_tensors()) {
        const TensorInfo* t = file->find(want.file_name);
        if (!t || t->shape != want.shape) {
            error = std::string("Das Silero-VAD-Modell hat keinen Tensor ") + want.file_name + " der erwarteten Form.";
            return false;
        }
        if (!read_tensor_f32(safetensors, *t, values, error)) return false;
        std::vector<std::int64_t> dims;
        // ggml lists dimensions innermost first, so the shape is walked backwards: {128, 129, 3}
        // becomes {3, 129, 128}. Without units, {1, 128, 1} becomes {128}, and the final bias {1}
        // ends with no dimensions at all.
        for (auto it = want.shape.rbegin(); it != want.shape.rend(); ++it)
            if (want.keep_unit_dims || *it != 1) dims.push_back(*it);
        g.tensor(want.ggml_name, dims, want.type, values);
    }
    // The writes above are not checked one by one; a failed one shows up here.
    if (!g.ok()) {
        error = out.failure();
        return false;
    }
    return true;
}

}  // namespace vexlo::recognition
