/*
 * Builds triangular filters that weight FFT bins into mel bands, on a scale linear below 1 kHz and
 * logarithmic above. Band edges are spaced evenly in mel and converted back to Hz, and
 * neighbouring triangles overlap by sharing them.
 */
#include "mel.hpp"

#include <algorithm>
#include <cmath>

namespace vexlo::recognition {
namespace {

constexpr double kSampleRate = 16000;
constexpr double kLinearStep = 200.0 / 3;  // Hz per mel below 1 kHz
constexpr double kLogStartHz = 1000;
constexpr double kLogStartMel = kLogStartHz / kLinearStep;

// 27 mels span a factor of 6.4 in frequency, so 6400 Hz lies at mel 15 + 27 = 42.
double log_step() { return std::log(6.4) / 27; }

double hz_to_mel(double hz) {
    return hz < kLogStartHz ? hz / kLinearStep : kLogStartMel + std::log(hz / kLogStartHz) / log_step();
}

double mel_to_hz(double mel) {
    return mel < kLogStartMel ? mel * kLinearStep : kLogStartHz * std::exp(log_step() * (mel - kLogStartMel));
}

}  // namespace

std::vector<float> slaney_mel_filters(int n_mels) {
    std::vector<double> fft(kMelFftBins);
    // Bins lie 8000 / 200 = 40 Hz apart, so bin 25 is 1000 Hz.
    for (int k = 0; k < kMelFftBins; ++k) fft[k] = k * (kSampleRate / 2) / (kMelFftBins - 1);
    // n_mels + 2 points evenly spaced in mel from 0 Hz to the Nyquist frequency.
    std::vector<double> edge(n_mels + 2);
    const double top = hz_to_mel(kSampleRate / 2);
    for (int i = 0; i < n_mels + 2; ++i) edge[i] = mel_to_hz(top * i / (n_mels + 1));

    std::vector<float> w(static_cast<size_t>(n_mels) * kMelFftBins);
    for (int m = 0; m < n_mels; ++m) {
        // A triangle of height 2 / width has area 1 in Hz, whatever its band's width.
        const double norm = 2.0 / (edge[m + 2] - edge[m]);
        for (int k = 0; k < kMelFftBins; ++k) {
            const double lower = (fft[k] - edge[m]) / (edge[m + 1] - edge[m]);
            const double upper = (edge[m + 2] - fft[k]) / (edge[m + 2] - edge[m + 1]);
            // The lower of the two slopes forms the triangle; outside the band it is negative and
            // becomes 0.
            w[static_cast<size_t>(m) * kMelFftBins + k] = static_cast<float>(std::max(0.0, std::min(lower, upper)) * norm);
        }
    }
    return w;
}

}  // namespace vexlo::recognition
