// HDR video (HLG or PQ, BT.2020) turned into SDR BT.709 pictures. Phones record
// HLG by default; shown or encoded as if it were BT.709 it looks flat and pale.
//
// The operator, the same one the page's preview runs as a shader:
//   1. Y'CbCr (BT.2020 non-constant luminance, limited range) → R'G'B'.
//   2. To display light in cd/m²: HLG through its inverse OETF and the OOTF of a
//      1000 cd/m² display (system gamma 1.2); PQ through its EOTF.
//   3. BT.2020 → BT.709 primaries in linear light; negative values clipped.
//   4. BT.2390's EETF on the brightest of R, G, B, from the source's peak to a
//      100 cd/m² SDR display; the three channels keep their ratios, so hues stay.
//   5. The inverse of BT.1886's EOTF (gamma 2.4): the signal an SDR display shows that
//      light for; then Y'CbCr BT.709 limited range (chroma of a 2×2 block from the mean
//      of its four R'G'B').
#pragma once

#include <cstdint>
#include <vector>

namespace vexlo::tonemap {

enum class Transfer { sdr, hlg, pq };

// What the converter needs to know of a source.
struct Source {
    Transfer transfer = Transfer::sdr;
    // Brightest light the content was graded for, cd/m² (PQ's mastering peak; HLG is 1000).
    double peak = 1000;
};

// A 4:2:0 picture in planes: 16-bit samples for the source (10-bit values), 8-bit for the result.
template <typename T>
struct Planes {
    T* y;
    T* u;
    T* v;
    int y_stride;  // in samples
    int c_stride;
};

// One converter per source: its tables are made once.
class Converter {
public:
    explicit Converter(Source source, int bits = 10);

    // Converts rows [row0, row1) of a width × height picture (row0, row1 even), so
    // that threads can share a frame.
    void convert(const Planes<const std::uint16_t>& in, const Planes<std::uint8_t>& out, int width, int row0,
                 int row1) const;

    // One pixel in normalised R'G'B' (each 0..1) of BT.2020 HDR to BT.709 R'G'B':
    // the operator without the Y'CbCr steps, for tests and for the preview's shader.
    void rgb(const double in[3], double out[3]) const;

private:
    template <bool Hlg>
    void convert_rows(const Planes<const std::uint16_t>& in, const Planes<std::uint8_t>& out, int width, int row0,
                      int row1) const;

    Source source_;
    int max_code_;
    std::vector<float> linear_;    // by signal value, over 0..1
    std::vector<float> ootf_;      // HLG: Ys^0.2 by Ys
    std::vector<float> eetf_;      // gain by sqrt(m)
    std::vector<float> signal_;    // by sqrt(linear)
};

// BT.2390 EETF in absolute terms: display light `nits` of a source graded up to
// `source_peak` as a display of `target_peak` shows it (cd/m²).
double eetf(double nits, double source_peak, double target_peak);

}  // namespace vexlo::tonemap
