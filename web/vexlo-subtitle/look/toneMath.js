// HDR pictures (HLG or PQ, BT.2020) as an SDR BT.709 display shows them: the operator the
// shell's export converts with, so that the preview shows the colours the export will have.
//   1. To display light: HLG through its inverse OETF and the OOTF of a 1000 cd/m² display
//      (system gamma 1.2); PQ through its EOTF, relative to the content's peak.
//   2. BT.2020 → BT.709 primaries in linear light; negative values clipped.
//   3. BT.2390's EETF on the brightest of R, G, B, from the source's peak to a 100 cd/m²
//      SDR display; the three channels keep their ratios, so hues stay.
//   4. The inverse of BT.1886's EOTF (gamma 2.4): the signal an SDR display shows that
//      light for.
// Pure math: no DOM, so node tests it against the shell's own values.

import { hevcColour, hdrTransfer } from '../engine/hevcColour.js';

/** @typedef {'hlg'|'pq'} Hdr */

const SDR_PEAK = 100;
const HLG_PEAK = 1000;

/**
 * Which HDR transfer a track's colour description names, or null for SDR (and for a
 * track that names none).
 * @param {{transfer?: string|null}|null|undefined} space a VideoColorSpaceInit
 * @returns {Hdr|null}
 */
export function hdrOf(space) {
  const t = space?.transfer;
  return t === 'hlg' || t === 'pq' ? t : null;
}

/**
 * Which HDR transfer a video track is coded with: the one its container names (the colour
 * atom, `nclx` or `nclc`, as the demuxer reads it, which falls back to the stream's own
 * description where the container names none), else the one an HEVC stream's own colour
 * description names. A file that names an HDR transfer in either place is HDR: a container
 * that still says BT.709 over an HLG stream (QuickTime's older colour table has no code for
 * HLG) must not hide it, and the shell's export decides the same way.
 * @param {{transfer?: string|null}|null|undefined} space the track's colour space as the demuxer gives it
 * @param {{codec?: string, description?: AllowSharedBufferSource}|null|undefined} config its decoder configuration
 * @returns {Hdr|null}
 */
export function trackHdr(space, config) {
  const named = hdrOf(space);
  if (named || !config?.description || !/^(hvc1|hev1)\./.test(config.codec ?? '')) return named;
  const d = config.description;
  const bytes = ArrayBuffer.isView(d) ? new Uint8Array(d.buffer, d.byteOffset, d.byteLength) : new Uint8Array(d);
  return hdrTransfer(hevcColour(bytes)?.transfer);
}

/** HLG's inverse OETF (BT.2100): signal → scene light 0..1. @param {number} e */
function hlgScene(e) {
  const a = 0.17883277, b = 0.28466892, c = 0.55991073;
  e = Math.min(Math.max(e, 0), 1);
  return e <= 0.5 ? e * e / 3 : (Math.exp((e - c) / a) + b) / 12;
}

// PQ (SMPTE ST 2084): signal ↔ cd/m².
const M1 = 2610 / 16384, M2 = 2523 / 4096 * 128;
const C1 = 3424 / 4096, C2 = 2413 / 4096 * 32, C3 = 2392 / 4096 * 32;

/** @param {number} e */
function pqNits(e) {
  const p = Math.min(Math.max(e, 0), 1) ** (1 / M2);
  return 10000 * (Math.max(p - C1, 0) / (C2 - C3 * p)) ** (1 / M1);
}

/** @param {number} nits */
function pqSignal(nits) {
  const y = Math.min(Math.max(nits / 10000, 0), 1) ** M1;
  return ((C1 + C2 * y) / (1 + C3 * y)) ** M2;
}

/** The SDR signal for display light l (0..1 of the SDR white). @param {number} l */
function bt1886Signal(l) {
  return Math.min(Math.max(l, 0), 1) ** (1 / 2.4);
}

/** BT.2020 → BT.709 primaries, linear light. */
const GAMUT = [
  [1.660491, -0.587641, -0.072850],
  [-0.124550, 1.132900, -0.008349],
  [-0.018151, -0.100579, 1.118730],
];
const KR2020 = 0.2627, KB2020 = 0.0593, KG2020 = 1 - KR2020 - KB2020;

/**
 * BT.2390's EETF in absolute terms: display light `nits` of a source graded up to
 * `sourcePeak` as a display of `targetPeak` shows it (cd/m²).
 * @param {number} nits @param {number} sourcePeak @param {number} targetPeak
 */
export function eetf(nits, sourcePeak, targetPeak) {
  if (sourcePeak <= targetPeak) return Math.min(nits, targetPeak);
  const top = pqSignal(sourcePeak);
  const e1 = pqSignal(nits) / top;
  const maxLum = pqSignal(targetPeak) / top;
  const knee = 1.5 * maxLum - 0.5;
  let e2 = e1;
  if (e1 >= knee) {
    const t = (Math.min(e1, 1) - knee) / (1 - knee);
    const t2 = t * t, t3 = t2 * t;
    e2 = (2 * t3 - 3 * t2 + 1) * knee + (t3 - 2 * t2 + t) * (1 - knee) + (-2 * t3 + 3 * t2) * maxLum;
  }
  return pqNits(e2 * top);
}

/**
 * The brightest light a source was graded for, cd/m²: HLG's is fixed, PQ's is the
 * mastering peak when the file names one (1000 otherwise), kept within 100..10000.
 * @param {Hdr} hdr @param {number} [peak]
 */
export function sourcePeak(hdr, peak = HLG_PEAK) {
  return hdr === 'hlg' ? HLG_PEAK : Math.min(Math.max(peak, SDR_PEAK), 10000);
}

/**
 * One pixel of BT.2020 HDR R'G'B' (each 0..1) as BT.709 SDR R'G'B' (each 0..1).
 * @param {Hdr} hdr
 * @param {number} peak the source's peak, cd/m² (sourcePeak)
 * @param {[number, number, number]} rgb
 * @returns {[number, number, number]}
 */
export function toneRgb(hdr, peak, rgb) {
  const lin = rgb.map((v) => (hdr === 'pq' ? pqNits(v) / peak : hlgScene(v)));
  if (hdr === 'hlg') {
    const gain = (KR2020 * lin[0] + KG2020 * lin[1] + KB2020 * lin[2]) ** 0.2;
    for (let c = 0; c < 3; c++) lin[c] *= gain;
  }
  const mapped = GAMUT.map((row) => Math.max(0, row[0] * lin[0] + row[1] * lin[1] + row[2] * lin[2]));
  const m = Math.max(...mapped);
  const k = m > 0 ? eetf(Math.min(m, 1) * peak, peak, SDR_PEAK) / SDR_PEAK / m : 0;
  return /** @type {[number, number, number]} */ (mapped.map((v) => bt1886Signal(v * k)));
}

/**
 * The operator as a `size`³ lookup table over R'G'B' (red fastest, then green, then
 * blue), RGBA bytes per entry, for a 3D texture the preview samples between entries.
 * @param {Hdr} hdr @param {number} peak @param {number} size
 * @returns {Uint8Array}
 */
export function toneTable(hdr, peak, size) {
  const out = new Uint8Array(size * size * size * 4);
  let i = 0;
  for (let b = 0; b < size; b++) {
    for (let g = 0; g < size; g++) {
      for (let r = 0; r < size; r++) {
        const [ro, go, bo] = toneRgb(hdr, peak, [r / (size - 1), g / (size - 1), b / (size - 1)]);
        out[i++] = Math.round(ro * 255);
        out[i++] = Math.round(go * 255);
        out[i++] = Math.round(bo * 255);
        out[i++] = 255;
      }
    }
  }
  return out;
}
