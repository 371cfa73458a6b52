// Streaming sample-rate conversion: a windowed-sinc low-pass evaluated only at the
// output instants, so a long sound is converted piece by piece as it is decoded.
// Pure: no engine facilities, node runs it as it is.

/** Zero crossings of the sinc on each side of the centre: plenty for speech at 16 kHz. */
const ZEROS = 6;
/** Kaiser window shape; about 80 dB of stop-band attenuation. */
const BETA = 8;
/** Cut-off as a share of the lower Nyquist frequency: leaves room for the transition band. */
const CUTOFF = 0.92;
/** Phases beyond this many are rounded to the nearest one (odd rate pairs only). */
const MAX_PHASES = 4096;

/** @type {(a: number, b: number) => number} */
const gcd = (a, b) => (b ? gcd(b, a % b) : a);

/**
 * Modified Bessel function of the first kind, order 0 (series; converges fast for |x| < 20).
 * @param {number} x
 */
function bessel0(x) {
  let sum = 1, term = 1;
  for (let k = 1; k < 40; k++) {
    term *= (x / (2 * k)) ** 2;
    sum += term;
    if (term < sum * 1e-12) break;
  }
  return sum;
}

/**
 * The filter taps for every phase, each phase normalised to a gain of 1 at 0 Hz.
 * @param {number} phases
 * @param {number} half taps on each side of the centre
 * @param {number} fc cut-off in cycles per input sample
 */
function kernel(phases, half, fc) {
  const width = 2 * half;
  const taps = new Float32Array(phases * width);
  const norm = bessel0(BETA);
  for (let p = 0; p < phases; p++) {
    const frac = p / phases;
    let sum = 0;
    for (let j = 0; j < width; j++) {
      // Distance from the output instant to input sample (centre - half + 1 + j).
      const d = j - half + 1 - frac;
      const x = 2 * fc * d;
      const sinc = x === 0 ? 1 : Math.sin(Math.PI * x) / (Math.PI * x);
      const r = d / (half + 1);
      const w = Math.abs(r) >= 1 ? 0 : bessel0(BETA * Math.sqrt(1 - r * r)) / norm;
      const v = sinc * w;
      taps[p * width + j] = v;
      sum += v;
    }
    for (let j = 0; j < width; j++) taps[p * width + j] /= sum;
  }
  return taps;
}

/**
 * A converter from `from` to `to` samples per second. `push` takes the next input
 * samples and returns the output samples they complete; `end` returns the rest, so
 * that the whole output has exactly ceil(inputs × to / from) samples, the first one
 * at the time of the first input.
 * @param {number} from input rate
 * @param {number} to output rate
 * @returns {{push(x: Float32Array): Float32Array, end(): Float32Array}}
 */
export function resampler(from, to) {
  if (from === to) return { push: (x) => x.slice(), end: () => new Float32Array(0) };
  const g = gcd(from, to);
  const up = to / g, down = from / g;
  const phases = Math.min(up, MAX_PHASES);
  const fc = (CUTOFF * Math.min(from, to)) / (2 * from);
  const half = Math.ceil(ZEROS / (2 * fc));
  const width = 2 * half;
  const taps = kernel(phases, half, fc);
  const step = Math.floor(down / up), rem = down % up;

  // Input not yet consumed, with `half` samples of history before the next centre.
  let buf = new Float32Array(half - 1 + 1024);
  let fill = half - 1; // leading zeros: the first output sits on the first input
  let centre = half - 1; // index in buf of the input at or before the next output instant
  let num = 0; // the next output instant is centre + num / up
  let inputs = 0, made = 0;

  /** Makes room in buf for `n` more samples. @param {number} n */
  function room(n) {
    if (fill + n <= buf.length) return;
    const next = new Float32Array(Math.max(buf.length * 2, fill + n));
    next.set(buf.subarray(0, fill));
    buf = next;
  }

  /**
   * Output samples computable from what buf holds, at most `limit`.
   * @param {number} limit
   */
  function run(limit) {
    // Locals, not the closure's variables: this loop is the whole cost of the conversion.
    const x = buf, h = taps, w = width, lead = half - 1, top = fill - half, u = up, s = step, r = rem;
    const most = Math.min(limit, Math.floor(((fill - centre) * up) / down) + 1);
    const out = new Float32Array(Math.max(0, most));
    let c0 = centre, k = num, n = 0;
    while (n < most) {
      let p = phases === u ? k : Math.round((k * phases) / u);
      let c = c0;
      if (p === phases) { p = 0; c++; }
      if (c >= top) break;
      const base = c - lead, t0 = p * w;
      let acc = 0;
      for (let j = 0; j < w; j++) acc += x[base + j] * h[t0 + j];
      out[n++] = acc;
      c0 += s;
      k += r;
      if (k >= u) { k -= u; c0++; }
    }
    centre = c0;
    num = k;
    // Keep only the history the next output needs.
    const keep = Math.min(centre - lead, fill);
    if (keep > 0) {
      buf.copyWithin(0, keep, fill);
      fill -= keep;
      centre -= keep;
    }
    made += n;
    return out.subarray(0, n);
  }

  return {
    push(x) {
      room(x.length);
      buf.set(x, fill);
      fill += x.length;
      inputs += x.length;
      return run(Infinity);
    },
    end() {
      const total = Math.ceil((inputs * up) / down);
      room(width + 1);
      buf.fill(0, fill, fill + width + 1);
      fill += width + 1;
      const rest = run(total - made);
      // Outputs past the padded end are silence.
      if (made >= total) return rest;
      const all = new Float32Array(rest.length + total - made);
      all.set(rest);
      made = total;
      return all;
    },
  };
}
