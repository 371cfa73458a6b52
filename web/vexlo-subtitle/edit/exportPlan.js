// Decisions of the burned-in export that need no browser: output size, names,
// texts, codec strings and bit rates. The pipeline in export.js asks these.

/** @typedef {import('../frame/shell.js').MediaReport} MediaReport */

/** Raised when the engine has no usable video encoder. */
export const NO_ENCODER = 'no-encoder';

/** Longest side of an exported video, in pixels. */
export const MAX_SIDE = 3840;

/** Seconds between forced key frames: short enough for editors to seek in. */
export const KEY_S = 2;

/**
 * Hints under the quality switch, by its value in Mbit/s. Measured with the shell's export
 * (x264 veryfast) on 60 s of 1080p30 phone footage with moving grain (16 Mbit/s), PSNR
 * against the source: 20 Mbit/s gives 42.4 dB, where fine grain turns a little softer;
 * 40 gives 59.7 dB, as good as the source; asked for 80, the encoder took 60 for 69.9 dB,
 * so the top step is headroom for 4K and for camera files of higher rates.
 * @type {Record<string, string>}
 */
export const Q_HINTS = {
  20: '20 Mbit/s · kleine Dateien, gute Qualität; feines Korn wird etwas weicher',
  40: '40 Mbit/s · vom Handyvideo kaum zu unterscheiden, gut für Instagram und TikTok',
  80: '80 Mbit/s · Reserve für 4K und Kameradateien, große Dateien, gut zum Weiterschneiden',
};

/**
 * Output size for a source of w × h pixels: the longest side at most 3840,
 * both sides even (the nearest even number, halves rounding up).
 * @param {number} w
 * @param {number} h
 * @returns {{W:number, H:number}}
 */
export function outSize(w, h) {
  const s = Math.min(1, MAX_SIDE / Math.max(w, h));
  return { W: Math.round((w * s) / 2) * 2, H: Math.round((h * s) / 2) * 2 };
}

/**
 * Video bit rate in bit/s for a quality switch value in Mbit/s; 40 without a usable value.
 * @param {string|number|null} q
 */
export function bitRate(q) {
  const mbit = Number(q);
  return (Number.isFinite(mbit) && mbit > 0 ? mbit : 40) * 1_000_000;
}

/**
 * Text of the result link for a file of the given size.
 * @param {number} bytes
 */
export function linkText(bytes) {
  return '⬇︎ Video laden (' + (bytes / 1048576).toFixed(1) + ' MB)';
}

/**
 * What the result area says of a file the shell saved in the Downloads folder.
 * @param {string} name the file's final name
 * @param {number} bytes
 */
export function savedText(name, bytes) {
  return 'Gespeichert im Downloads-Ordner: ' + name + ' (' + (bytes / 1048576).toFixed(1) + ' MB)';
}

/**
 * Download name of the exported video.
 * @param {string} base the loaded file's name without its last extension
 * @param {string} ext  "mp4" or "webm"
 */
export function exportName(base, ext) {
  return base + ' - Untertitel.' + ext;
}

// H.264 levels: [level_idc, max macroblocks per second, max frame size in
// macroblocks, max bit rate in kbit/s for the Baseline/Main profiles].
const AVC_LEVELS = [
  [30, 40500, 1620, 10000],
  [31, 108000, 3600, 14000],
  [32, 216000, 5120, 20000],
  [40, 245760, 8192, 20000],
  [41, 245760, 8192, 50000],
  [42, 522240, 8704, 50000],
  [50, 589824, 22080, 135000],
  [51, 983040, 36864, 240000],
  [52, 2073600, 36864, 240000],
  [60, 4177920, 139264, 240000],
  [61, 8355840, 139264, 480000],
  [62, 16711680, 139264, 800000],
];

// VP9 levels: [level, max luma samples per picture, max luma samples per second].
const VP9_LEVELS = [
  [10, 36864, 829440],
  [11, 73728, 2764800],
  [20, 122880, 4608000],
  [21, 245760, 9216000],
  [30, 552960, 20736000],
  [31, 983040, 36864000],
  [40, 2228224, 83558400],
  [41, 2228224, 160432128],
  [50, 8912896, 311951360],
  [51, 8912896, 588251136],
  [52, 8912896, 1176502272],
  [60, 35651584, 1176502272],
  [61, 35651584, 2353004544],
  [62, 35651584, 4706009088],
];

/** @param {number} n a level as two hex digits */
const hex2 = (n) => n.toString(16).padStart(2, '0');

/**
 * Smallest H.264 level that holds W × H at fps frames per second and the bit
 * rate (High profile allows 1.25 × the Main profile's rate). The largest
 * level when nothing fits, so the encoder gets to say no.
 * @param {number} W @param {number} H @param {number} fps @param {number} bps
 * @param {boolean} high
 */
export function avcLevel(W, H, fps, bps, high = true) {
  const mbW = Math.ceil(W / 16), mbH = Math.ceil(H / 16), fs = mbW * mbH;
  const brFactor = high ? 1.25 : 1;
  for (const [lvl, mbps, maxFs, br] of AVC_LEVELS) {
    // A side may not exceed sqrt(8 × MaxFS) macroblocks.
    const side = Math.sqrt(8 * maxFs);
    if (fs <= maxFs && mbW <= side && mbH <= side && fs * fps <= mbps && bps <= br * 1000 * brFactor) return lvl;
  }
  return AVC_LEVELS[AVC_LEVELS.length - 1][0];
}

/**
 * Smallest VP9 level that holds W × H at fps frames per second.
 * @param {number} W @param {number} H @param {number} fps
 */
export function vp9Level(W, H, fps) {
  const px = W * H;
  for (const [lvl, maxPx, rate] of VP9_LEVELS) if (px <= maxPx && px * fps <= rate) return lvl;
  return VP9_LEVELS[VP9_LEVELS.length - 1][0];
}

/**
 * Video encodings to try, best first: H.264 High, Main and Constrained
 * Baseline in MP4; VP9 and VP8 in WebM only for engines without H.264.
 * @param {number} W @param {number} H @param {number} fps @param {number} bps
 * @returns {Array<{codec:string, container:'mp4'|'webm'}>}
 */
export function videoCodecs(W, H, fps, bps) {
  const rate = Number.isFinite(fps) && fps > 0 ? fps : 30;
  const hi = hex2(avcLevel(W, H, rate, bps, true));
  const lo = hex2(avcLevel(W, H, rate, bps, false));
  return [
    { codec: 'avc1.6400' + hi, container: 'mp4' },
    { codec: 'avc1.4d00' + lo, container: 'mp4' },
    { codec: 'avc1.42e0' + lo, container: 'mp4' },
    { codec: 'vp09.00.' + String(vp9Level(W, H, rate)).padStart(2, '0') + '.08', container: 'webm' },
    { codec: 'vp8', container: 'webm' },
  ];
}

// The member of the shell's media report that says whether this machine can
// encode a codec family.
/** @type {Record<string, string>} */
const ENCODER_REPORT = { avc1: 'h264Encoder', vp09: 'vp9Encoder', vp8: 'vp8Encoder' };

/** @param {MediaReport} media @param {string} key */
const hasElement = (media, key) => Boolean(media[key]?.element);

/**
 * The encodings of `candidates` this machine has an encoder for, as the shell
 * reports them; all of them without a report (a browser, or a shell that
 * cannot tell), so that the engine itself is asked.
 * @param {Array<{codec:string, container:'mp4'|'webm'}>} candidates
 * @param {MediaReport|null|undefined} media
 */
export function encodable(candidates, media) {
  if (!media) return candidates;
  return candidates.filter(({ codec }) => hasElement(media, ENCODER_REPORT[codec.split('.')[0]]));
}

/**
 * The refusal shown when the shell reports no video encoder at all, naming
 * the H.264 encoder that is missing and its package; null otherwise.
 * @param {MediaReport|null|undefined} media
 */
export function noEncoderText(media) {
  if (!media || Object.values(ENCODER_REPORT).some((key) => hasElement(media, key))) return null;
  const pkg = media.h264Encoder?.package;
  return 'Export nicht möglich: Auf diesem Rechner fehlt ein H.264-Encoder' + (pkg ? ` (Paket ${pkg}).` : '.');
}

/**
 * The sound codecs each container carries as players and editors read it back; the
 * muxer takes more (PCM, MP3, ALAC in MP4), which engines then cannot play.
 * @type {Record<'mp4'|'webm', string[]>}
 */
const CARRIED = { mp4: ['aac'], webm: ['opus', 'vorbis'] };

/**
 * The encodings sound is made anew in, in order. Opus in MP4 is the fallback for engines
 * without an AAC encoder (Chromium on Linux has none): players read it, where an MP4 left
 * silent would lose the sound.
 * @type {Record<'mp4'|'webm', Array<'aac'|'opus'>>}
 */
const ENCODED = { mp4: ['aac', 'opus'], webm: ['opus'] };

/**
 * What to do with the source's sound in a container: copy its packets when the
 * container carries its codec, otherwise the encodings to try in order (AAC first,
 * then Opus), limited to those the muxer takes.
 * @param {string|null} srcCodec codec name of the source track, null without sound
 * @param {'mp4'|'webm'} container
 * @param {string[]} takes audio codec names the muxer accepts
 * @returns {{copy:boolean, encode:Array<'aac'|'opus'>}}
 */
export function audioPlan(srcCodec, container, takes) {
  if (!srcCodec) return { copy: false, encode: [] };
  const carried = CARRIED[container].filter((c) => takes.includes(c));
  if (carried.includes(srcCodec)) return { copy: true, encode: [] };
  return { copy: false, encode: ENCODED[container].filter((c) => takes.includes(c)) };
}

/**
 * Whether a frame at time t (seconds) must be a key frame.
 * @param {number} t
 * @param {number|null} lastKey time of the last key frame, null before the first
 */
export function keyDue(t, lastKey) {
  return lastKey === null || t - lastKey >= KEY_S - 1e-6;
}

/**
 * @typedef {{s:number, e:number, cue:import('../engine/cues.js').Cue, word:number}} PictureSpan
 *   a stretch of time [s, e) that shows one subtitle picture: the cue, and the word lit in it (-1: none)
 */

/**
 * The subtitle pictures of an export in time order, each with the time it shows: the
 * cue at each time (first in list order, as the preview takes it) and, when the spoken
 * word is lit, the word being spoken. Neighbouring stretches that show the same picture
 * are one; stretches without a cue or with an empty text have no picture.
 * @param {readonly import('../engine/cues.js').Cue[]} cues
 * @param {(cue: import('../engine/cues.js').Cue) => {s:number}[]} wordStarts the cue's words' starts, in order; none when words are not lit
 * @returns {PictureSpan[]}
 */
export function pictureSpans(cues, wordStarts) {
  const cuts = new Set();
  for (const c of cues) {
    if (!(c.e > c.s)) continue;
    cuts.add(c.s).add(c.e);
    for (const w of wordStarts(c)) if (w.s > c.s && w.s < c.e) cuts.add(w.s);
  }
  const times = [...cuts].sort((a, b) => a - b);
  /** @type {PictureSpan[]} */
  const spans = [];
  for (let i = 0; i + 1 < times.length; i++) {
    const s = times[i], e = times[i + 1];
    const cue = cues.find((c) => c.s <= s && s < c.e);
    if (!cue || !cue.t.trim()) continue;
    let word = -1;
    wordStarts(cue).forEach((w, k) => { if (w.s <= s) word = k; });
    const last = spans[spans.length - 1];
    if (last && last.cue === cue && last.word === word && last.e === s) last.e = e;
    else spans.push({ s, e, cue, word });
  }
  return spans;
}
