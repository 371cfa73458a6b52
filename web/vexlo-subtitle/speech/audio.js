/**
 * Sound extraction: the video's sound track as mono 16 kHz samples. The sound
 * track alone is read through the demuxer and decoded piece by piece, so the
 * file is never in memory as a whole; the engine's whole-file decoding is the
 * fallback for containers the demuxer cannot read and engines without WebCodecs.
 */
import { mediabunny, touchMedia, drained } from '../media.js';
import { resampler } from './resample.js';
import { soundSpool } from './sound.js';
import { aacLayout, adts } from './adts.js';

/**
 * @typedef {import('../media.js').Mediabunny} Mediabunny
 * @typedef {import('../../vendor/mediabunny.js').InputAudioTrack} AudioTrack
 * @typedef {(mono: Float32Array, t: number) => void} Take places decoded mono samples at `t` seconds
 * @typedef {{numberOfFrames: number, numberOfChannels: number,
 *   copyTo(to: Float32Array, o: {planeIndex: number, format: 'f32-planar'}): void}} DecodedPiece
 *   WebCodecs' AudioData, or the library's AudioSample
 */

const RATE = 16000;
/** Shown when the video carries no sound track at all. */
export const NO_SOUND = 'Dieses Video hat keine Tonspur.';
/** Timestamp jumps smaller than this are jitter, not gaps or overlaps. */
const SLACK_S = 0.01;
/** Smallest and largest file read, in bytes. */
const READ_MIN = 256 << 10;
const READ_MAX = 8 << 20;
/** Packets waiting in the decoder before reading pauses. */
const DECODE_QUEUE = 32;
/** Seconds of sound handed to the engine's own decoding at once, where pieces go that way. */
const PIECE_S = 60;
/** Packets decoded again before each piece: an AAC frame needs the one before it. */
const PIECE_LEAD = 2;

/** @returns {typeof AudioContext} */
const Ctx = () => globalThis.AudioContext || /** @type {{webkitAudioContext?: typeof AudioContext}} */ (globalThis).webkitAudioContext;

/**
 * Closes a context where the engine offers closing; a failing close changes nothing.
 * @param {AudioContext|undefined} ctx
 */
function shut(ctx) {
  try { ctx?.close?.()?.catch?.(() => {}); } catch { /* nothing to release */ }
}

/**
 * Decoding at 16 kHz directly saves the resampling pass where the engine allows that rate.
 * @param {ArrayBuffer} bytes
 */
async function decodeAt16k(bytes) {
  let ctx;
  try {
    ctx = new (Ctx())({ sampleRate: RATE });
    return await ctx.decodeAudioData(bytes.slice(0));
  } finally {
    shut(ctx);
  }
}

/**
 * Engines that refuse a 16 kHz context, or only know the callback form, decode at their own rate.
 * @param {ArrayBuffer} bytes
 * @returns {Promise<AudioBuffer>}
 */
async function decodeAtDefault(bytes) {
  let ctx;
  try {
    ctx = new (Ctx())();
    const c = ctx;
    return await new Promise((resolve, reject) => {
      // Engines that also return a promise reject it besides calling back: that one is not ours to report.
      c.decodeAudioData(bytes.slice(0), resolve, reject)?.catch?.(() => {});
    });
  } finally {
    shut(ctx);
  }
}

/**
 * Renders the sound at 16 kHz into one channel (the engine's standard down-mix).
 * @param {AudioBuffer} buf
 */
async function resample(buf) {
  const off = new OfflineAudioContext(1, Math.ceil(buf.duration * RATE), RATE);
  const src = off.createBufferSource();
  src.buffer = buf;
  src.connect(off.destination);
  src.start(0);
  return off.startRendering();
}

/**
 * Averages all channels of a decoded sound into one list.
 * @param {{numberOfChannels:number,length:number,getChannelData(c:number):Float32Array}} buf
 * @returns {Float32Array}
 */
export function downmix(buf) {
  const k = buf.numberOfChannels;
  if (k === 1) return buf.getChannelData(0).slice();
  const out = new Float32Array(buf.length);
  for (let c = 0; c < k; c++) {
    const d = buf.getChannelData(c);
    for (let i = 0; i < out.length; i++) out[i] += d[i] / k;
  }
  return out;
}

/**
 * The whole file decoded by the engine at once: the fallback.
 * @param {Blob} file
 */
async function decodeWhole(file) {
  const bytes = await file.arrayBuffer();
  let buf;
  try {
    buf = await decodeAt16k(bytes);
  } catch {
    buf = await decodeAtDefault(bytes);
  }
  if (buf.sampleRate !== RATE) buf = await resample(buf);
  const spool = soundSpool();
  spool.add(downmix(buf));
  return spool.done();
}

/**
 * Where a decoded piece goes on the timeline, in input samples: `skip` leading
 * samples that overlap what is already there (or lie before 0), or `pad` with
 * silence for a gap. Small differences are timestamp jitter and change nothing.
 * @param {number} written input samples placed so far
 * @param {number} start the piece's start, in input samples from 0
 * @param {number} slack samples of jitter to tolerate
 * @returns {{skip:number, pad:number}}
 */
export function placement(written, start, slack) {
  const d = Math.round(start) - written;
  if (d < -slack) return { skip: -d, pad: 0 };
  if (d > slack) return { skip: 0, pad: d };
  return { skip: 0, pad: 0 };
}

/**
 * WebKit's web process dies in AudioData.copyTo (WebKitGTK 2.50 with GStreamer:
 * "double free or corruption"), and a decoded piece cannot be read any other way;
 * there the sound goes through the engine's own decoding, piece by piece.
 */
function copyCrashes() {
  const ua = globalThis.navigator?.userAgent ?? '';
  return /AppleWebKit/.test(ua) && !/Chrome|Chromium/.test(ua);
}

/**
 * One decoded piece (all its channels) averaged into mono floats.
 * @param {DecodedPiece} piece
 */
function monoOf(piece) {
  const n = piece.numberOfFrames, k = piece.numberOfChannels;
  const plane = new Float32Array(n);
  if (k === 1) {
    piece.copyTo(plane, { planeIndex: 0, format: 'f32-planar' });
    return plane;
  }
  const out = new Float32Array(n);
  for (let c = 0; c < k; c++) {
    piece.copyTo(plane, { planeIndex: c, format: 'f32-planar' });
    for (let i = 0; i < n; i++) out[i] += plane[i] / k;
  }
  return out;
}

/**
 * Reads of the file for the demuxer. Each read fetches a window around what is
 * asked: small while reads jump far (sound stored in chunks between long
 * stretches of picture, as phones store it), growing while they follow each other
 * closely (sound packets spread between every frame), so a 1 GB file is read in a
 * few hundred calls either way.
 * @param {Blob} file
 * @returns {(start: number, end: number) => Promise<Uint8Array>}
 */
function fileReader(file) {
  let win = new Uint8Array(0), at = 0, size = READ_MIN;
  return async (start, end) => {
    if (start >= at && end <= at + win.length) return win.subarray(start - at, end - at);
    const near = start >= at && start - (at + win.length) < READ_MIN / 2;
    size = near ? Math.min(READ_MAX, size * 2) : READ_MIN;
    const stop = Math.min(file.size, Math.max(end, start + size));
    win = new Uint8Array(await file.slice(start, stop).arrayBuffer());
    at = start;
    return win.subarray(0, end - start);
  };
}

/**
 * The sound track read and decoded piece by piece; null when the demuxer cannot
 * read the container or this engine cannot decode the track.
 * @param {Blob} file
 * @param {() => boolean} halted stops reading early (the result is then incomplete)
 * @param {number} pieceS seconds per piece where the engine's own decoding takes the sound
 */
async function decodeStreamed(file, halted, pieceS) {
  const mb = await mediabunny();
  const read = fileReader(file);
  const source = new mb.CustomSource({ getSize: () => file.size, read, prefetchProfile: 'fileSystem' });
  const input = new mb.Input({ source, formats: mb.ALL_FORMATS });
  try {
    let track;
    try {
      track = await input.getPrimaryAudioTrack();
    } catch {
      return null;
    }
    if (!track) throw new Error(NO_SOUND);
    const config = await track.getDecoderConfig();
    const webcodecs = typeof AudioDecoder === 'function' && !copyCrashes();
    const direct = webcodecs && config && (await AudioDecoder.isConfigSupported(config).catch(() => ({ supported: false }))).supported;
    const sampled = webcodecs && !direct && (await track.canDecode());
    const layout = !webcodecs && config && typeof OfflineAudioContext === 'function' ? aacLayout(config) : null;
    if (!direct && !sampled && !layout) return null;
    if (webcodecs) touchMedia();
    const rate = await track.getSampleRate();
    const conv = resampler(rate, RATE);
    const spool = soundSpool();
    const slack = Math.round(SLACK_S * rate);
    // The last piece decodes whole, padding included; the track's duration says where the sound ends.
    const end = Math.round((await track.computeDuration()) * rate);
    let written = 0;
    /**
     * Places decoded mono samples starting at `t` seconds on the timeline.
     * @param {Float32Array} mono
     * @param {number} t
     */
    const take = (mono, t) => {
      const { skip, pad } = placement(written, t * rate, slack);
      if (pad) spool.add(conv.push(new Float32Array(pad)));
      written += pad;
      const kept = mono.subarray(skip, skip + Math.max(0, end - written));
      spool.add(conv.push(kept));
      written += kept.length;
    };
    if (direct) await decodeDirect(mb, track, config, take, halted);
    else if (sampled) await decodeSamples(mb, track, take, halted);
    else if (layout) await decodePieces(mb, track, layout, rate, take, halted, pieceS);
    spool.add(conv.end());
    return spool.done();
  } finally {
    input.dispose();
  }
}

/**
 * Feeds the track's packets straight to an AudioDecoder; each decoded piece goes to
 * `take` as it comes out. Leaner per packet than going through the library's sink.
 * @param {Mediabunny} mb
 * @param {AudioTrack} track
 * @param {AudioDecoderConfig} config
 * @param {Take} take
 * @param {() => boolean} halted
 */
async function decodeDirect(mb, track, config, take, halted) {
  /** @type {unknown} */
  let failure = null;
  const dec = new AudioDecoder({
    output: (data) => {
      try {
        if (!failure) take(monoOf(data), data.timestamp / 1e6);
      } catch (e) {
        failure ??= e;
      } finally {
        data.close();
      }
    },
    error: (e) => { failure ??= e; },
  });
  try {
    dec.configure(config);
    for await (const packet of new mb.EncodedPacketSink(track).packets()) {
      if (failure || halted()) break;
      dec.decode(packet.toEncodedAudioChunk());
      await drained(dec, () => dec.decodeQueueSize, DECODE_QUEUE);
    }
    if (!failure && !halted()) await dec.flush();
  } finally {
    if (dec.state !== 'closed') dec.close();
  }
  if (failure) throw failure;
}

/**
 * The track decoded by the library's own sink (sound formats AudioDecoder does not take, such as PCM).
 * @param {Mediabunny} mb
 * @param {AudioTrack} track
 * @param {Take} take
 * @param {() => boolean} halted
 */
async function decodeSamples(mb, track, take, halted) {
  for await (const sample of new mb.AudioSampleSink(track).samples()) {
    try {
      if (halted()) break;
      take(monoOf(sample), sample.timestamp);
    } finally {
      sample.close();
    }
  }
}

/**
 * AAC packets framed as ADTS and decoded by the engine's own sound decoding, a
 * piece of `pieceS` seconds at a time, so only that piece is ever decoded in
 * memory. Each piece starts a few packets early, since an AAC frame is only
 * whole with the one before it, and what those give is dropped again. A
 * decoder may also drop its first frames; a piece's sound is therefore placed
 * from its end, which is where its last packet ends.
 * @param {Mediabunny} mb
 * @param {AudioTrack} track
 * @param {import('./adts.js').AacLayout} layout
 * @param {number} rate the track's sample rate, which the pieces are decoded at
 * @param {Take} take
 * @param {() => boolean} halted
 * @param {number} pieceS
 */
async function decodePieces(mb, track, layout, rate, take, halted, pieceS) {
  const ctx = new OfflineAudioContext(1, 1, rate);
  /** @type {{data: Uint8Array, timestamp: number, duration: number}[]} */
  let piece = [];
  /** @type {Uint8Array[]} */
  let lead = [];
  const decodePiece = async () => {
    const bytes = adts(layout, [...lead, ...piece.map((p) => p.data)]);
    const mono = downmix(await ctx.decodeAudioData(bytes.buffer));
    const last = piece[piece.length - 1];
    const ends = last.timestamp + last.duration;
    const keep = Math.min(mono.length, Math.round((ends - piece[0].timestamp) * rate));
    take(mono.subarray(mono.length - keep), ends - keep / rate);
    lead = piece.slice(-PIECE_LEAD).map((p) => p.data);
    piece = [];
  };
  for await (const packet of new mb.EncodedPacketSink(track).packets()) {
    if (halted()) return;
    // A copy: the packet's bytes may be a view of a much larger read of the file.
    piece.push({ data: packet.data.slice(), timestamp: packet.timestamp, duration: packet.duration });
    if (packet.timestamp + packet.duration - piece[0].timestamp >= pieceS) await decodePiece();
  }
  if (piece.length && !halted()) await decodePiece();
}

/**
 * Decodes the sound of a video file to mono 16 kHz samples.
 * Rejects with NO_SOUND when the video has no sound track, and with the engine's
 * decoding error when its sound cannot be decoded.
 * @param {Blob} file
 * @param {() => boolean} [halted] asked between pieces; true ends reading early
 * @param {number} [pieceS] seconds per piece where the engine's own decoding takes the
 *   sound (small in tests, so that they cross from one piece to the next)
 * @returns {Promise<import('./sound.js').Sound>}
 */
export async function decodeAudio(file, halted = () => false, pieceS = PIECE_S) {
  let sound = null;
  try {
    sound = await decodeStreamed(file, halted, pieceS);
  } catch (e) {
    if (e instanceof Error && e.message === NO_SOUND) throw e;
    console.warn('Ton: schrittweises Lesen fehlgeschlagen, die ganze Datei wird dekodiert', e);
  }
  return sound ?? decodeWhole(file);
}
