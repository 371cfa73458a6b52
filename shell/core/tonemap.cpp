#include "tonemap.hpp"

#include <algorithm>
#include <cmath>

namespace vexlo::tonemap {

namespace {

constexpr int steps = 8192;
constexpr double sdr_peak = 100;  // cd/m² of the SDR display the pictures are made for
constexpr double hlg_peak = 1000;

// HLG's inverse OETF (BT.2100): signal → scene light 0..1.
double hlg_scene(double e) {
    constexpr double a = 0.17883277, b = 0.28466892, c = 0.55991073;
    e = std::clamp(e, 0.0, 1.0);
    return e <= 0.5 ? e * e / 3 : (std::exp((e - c) / a) + b) / 12;
}

// PQ (SMPTE ST 2084): signal ↔ cd/m².
constexpr double m1 = 2610.0 / 16384, m2 = 2523.0 / 4096 * 128;
constexpr double c1 = 3424.0 / 4096, c2 = 2413.0 / 4096 * 32, c3 = 2392.0 / 4096 * 32;

double pq_nits(double e) {
    const double p = std::pow(std::clamp(e, 0.0, 1.0), 1 / m2);
    return 10000 * std::pow(std::max(p - c1, 0.0) / (c2 - c3 * p), 1 / m1);
}

double pq_signal(double nits) {
    const double y = std::pow(std::clamp(nits / 10000, 0.0, 1.0), m1);
    return std::pow((c1 + c2 * y) / (1 + c3 * y), m2);
}

// The signal that makes an SDR display show display light l (0..1 of its white): the
// inverse of BT.1886's EOTF (gamma 2.4, black at 0). The tone curve hands over display
// light, so the camera's BT.709 OETF would be the wrong inverse: it darkens mid-tones.
double bt1886_signal(double l) { return std::pow(std::clamp(l, 0.0, 1.0), 1 / 2.4); }

// BT.2020 → BT.709 primaries, linear light.
constexpr double gamut[3][3] = {{1.660491, -0.587641, -0.072850},
                                {-0.124550, 1.132900, -0.008349},
                                {-0.018151, -0.100579, 1.118730}};

constexpr double kr2020 = 0.2627, kb2020 = 0.0593, kg2020 = 1 - kr2020 - kb2020;
constexpr double kr709 = 0.2126, kb709 = 0.0722, kg709 = 1 - kr709 - kb709;

// Minimum and maximum by value, without branches.
inline float low(float a, float b) { return b < a ? b : a; }
inline float high(float a, float b) { return a < b ? b : a; }

// Nearest entry of a table made over 0..1 (`steps` entries). Clamped as a float, before
// it becomes an index, so that the compiler needs no branch; a NaN becomes entry 0.
inline float at(const float* table, float x) {
    const float i = low(high(0.0f, x * (steps - 1) + 0.5f), static_cast<float>(steps - 1));
    return table[static_cast<int>(i)];
}

inline std::uint8_t code8(float v) { return static_cast<std::uint8_t>(low(high(0.0f, v + 0.5f), 255.0f)); }

}  // namespace

double eetf(double nits, double source_peak, double target_peak) {
    if (source_peak <= target_peak) return std::min(nits, target_peak);
    const double top = pq_signal(source_peak);
    const double e1 = pq_signal(nits) / top;
    const double max_lum = pq_signal(target_peak) / top;
    const double knee = 1.5 * max_lum - 0.5;
    double e2 = e1;
    if (e1 >= knee) {
        const double t = (std::min(e1, 1.0) - knee) / (1 - knee);
        const double t2 = t * t, t3 = t2 * t;
        e2 = (2 * t3 - 3 * t2 + 1) * knee + (t3 - 2 * t2 + t) * (1 - knee) + (-2 * t3 + 3 * t2) * max_lum;
    }
    return pq_nits(e2 * top);
}

Converter::Converter(Source source, int bits)
    : source_(source), max_code_((1 << bits) - 1), linear_(steps), ootf_(steps), eetf_(steps), signal_(steps) {
    if (source_.transfer == Transfer::hlg) source_.peak = hlg_peak;
    source_.peak = std::clamp(source_.peak, sdr_peak, 10000.0);
    for (int i = 0; i < steps; ++i) {
        const double x = static_cast<double>(i) / (steps - 1);
        linear_[i] = static_cast<float>(source_.transfer == Transfer::pq ? pq_nits(x) / source_.peak : hlg_scene(x));
        ootf_[i] = static_cast<float>(std::pow(x, 0.2));
        const double m = x * x;  // tables by square root: fine steps where the curves bend most
        eetf_[i] = static_cast<float>(
            m > 0 ? eetf(m * source_.peak, source_.peak, sdr_peak) / sdr_peak / m : source_.peak / sdr_peak);
        signal_[i] = static_cast<float>(bt1886_signal(m));
    }
}

void Converter::rgb(const double in[3], double out[3]) const {
    double lin[3];
    for (int c = 0; c < 3; ++c)
        lin[c] = source_.transfer == Transfer::pq ? pq_nits(in[c]) / source_.peak : hlg_scene(in[c]);
    if (source_.transfer == Transfer::hlg) {
        const double ys = kr2020 * lin[0] + kg2020 * lin[1] + kb2020 * lin[2];
        const double gain = std::pow(ys, 0.2);
        for (double& v : lin) v *= gain;
    }
    double mapped[3];
    for (int r = 0; r < 3; ++r)
        mapped[r] = std::max(0.0, gamut[r][0] * lin[0] + gamut[r][1] * lin[1] + gamut[r][2] * lin[2]);
    const double m = std::max({mapped[0], mapped[1], mapped[2]});
    const double k = m > 0 ? eetf(std::min(m, 1.0) * source_.peak, source_.peak, sdr_peak) / sdr_peak / m : 0;
    for (int c = 0; c < 3; ++c) out[c] = bt1886_signal(mapped[c] * k);
}

void Converter::convert(const Planes<const std::uint16_t>& in, const Planes<std::uint8_t>& out, int width, int row0,
                        int row1) const {
    if (source_.transfer == Transfer::hlg) convert_rows<true>(in, out, width, row0, row1);
    else convert_rows<false>(in, out, width, row0, row1);
}

template <bool Hlg>
void Converter::convert_rows(const Planes<const std::uint16_t>& in, const Planes<std::uint8_t>& out, int width, int row0,
                             int row1) const {
    const float range = static_cast<float>(max_code_ + 1) / 1024;  // 10-bit codes scaled to other depths
    const float y_off = 64 * range, y_scale = 1 / (876 * range);
    const float c_off = 512 * range, c_scale = 1 / (896 * range);
    constexpr float kr = kr2020, kb = kb2020, kg = kg2020;
    constexpr float r709 = kr709, g709 = kg709, b709 = kb709;
    constexpr float g00 = gamut[0][0], g01 = gamut[0][1], g02 = gamut[0][2];
    constexpr float g10 = gamut[1][0], g11 = gamut[1][1], g12 = gamut[1][2];
    constexpr float g20 = gamut[2][0], g21 = gamut[2][1], g22 = gamut[2][2];
    const float* linear = linear_.data();
    const float* ootf = ootf_.data();
    const float* gain = eetf_.data();
    const float* signal = signal_.data();
    const float top_gain = at(gain, 1.0f);
    for (int row = row0; row < row1; row += 2) {
        const int crow = row / 2;
        const std::uint16_t* cb_row = in.u + static_cast<std::ptrdiff_t>(crow) * in.c_stride;
        const std::uint16_t* cr_row = in.v + static_cast<std::ptrdiff_t>(crow) * in.c_stride;
        for (int x = 0; x < width; x += 2) {
            const int cx = x / 2;
            const float cb = (cb_row[cx] - c_off) * c_scale;
            const float cr = (cr_row[cx] - c_off) * c_scale;
            // R', G' and B' differ from Y' by the same amounts at all four pixels of the block.
            const float dr = 2 * (1 - kr) * cr;
            const float db = 2 * (1 - kb) * cb;
            const float dg = -(kr * dr + kb * db) / kg;
            float sum_r = 0, sum_g = 0, sum_b = 0;
            for (int dy = 0; dy < 2; ++dy) {
                const std::uint16_t* y_row = in.y + static_cast<std::ptrdiff_t>(row + dy) * in.y_stride;
                std::uint8_t* y_out = out.y + static_cast<std::ptrdiff_t>(row + dy) * out.y_stride;
                for (int dx = 0; dx < 2; ++dx) {
                    const float luma = (y_row[x + dx] - y_off) * y_scale;
                    float r = at(linear, luma + dr), g = at(linear, luma + dg), b = at(linear, luma + db);
                    if constexpr (Hlg) {
                        const float scale = at(ootf, kr * r + kg * g + kb * b);
                        r *= scale, g *= scale, b *= scale;
                    }
                    const float lr = high(0.0f, g00 * r + g01 * g + g02 * b);
                    const float lg = high(0.0f, g10 * r + g11 * g + g12 * b);
                    const float lb = high(0.0f, g20 * r + g21 * g + g22 * b);
                    const float m = high(high(lr, lg), lb);
                    // Light up to the source's peak is scaled by the curve's gain; above it, down to the peak's.
                    const float k = m <= 1 ? at(gain, std::sqrt(m)) : top_gain / m;
                    const float ro = at(signal, std::sqrt(lr * k));
                    const float go = at(signal, std::sqrt(lg * k));
                    const float bo = at(signal, std::sqrt(lb * k));
                    y_out[x + dx] = code8(16 + 219 * (r709 * ro + g709 * go + b709 * bo));
                    sum_r += ro, sum_g += go, sum_b += bo;
                }
            }
            // Chroma of the block from the mean of its four R'G'B'.
            const float ro = sum_r / 4, go = sum_g / 4, bo = sum_b / 4;
            const float yo = r709 * ro + g709 * go + b709 * bo;
            out.u[crow * out.c_stride + cx] = code8(128 + 224 * (bo - yo) / (2 * (1 - b709)));
            out.v[crow * out.c_stride + cx] = code8(128 + 224 * (ro - yo) / (2 * (1 - r709)));
        }
    }
}

}  // namespace vexlo::tonemap
