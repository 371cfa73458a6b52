// The mel filterbank Whisper's log-mel spectrogram is made with, for a
// checkpoint whose preprocessor_config.json does not carry its `mel_filters`:
// librosa.filters.mel(sr=16000, n_fft=400, n_mels) with the Slaney scale and
// the Slaney area normalisation, as openai-whisper's mel_filters.npz holds it.
#pragma once

#include <vector>

namespace vexlo::recognition {

inline constexpr int kMelFftBins = 201;  // n_fft 400 / 2 + 1

// n_mels rows of kMelFftBins weights, row after row.
std::vector<float> slaney_mel_filters(int n_mels);

}  // namespace vexlo::recognition
