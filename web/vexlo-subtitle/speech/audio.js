/**
 * Sound extraction: the video's sound track as mono 16 kHz samples. The sound
 * track alone is read through the demuxer and decoded piece by piece, so the
 * file is never in memory as a whole; the engine's whole-file decoding is the
 * fallback for containers the demuxer cannot read and engines without WebCodecs.
 */
import { mediabunny, touchMedia } from '../media.js';
import { resampler } from './resample.js';
import { soundSpool } from './sound.js';

const RATE = 16000;
/** Shown when the video carries no sound track at all. */
export const NO_SOUND = 'Dieses Video hat keine Tonspur.';
/** Timestamp jumps smaller than this are jitter, not gaps or overlaps. */
const SLACK_S = 0.01;

const Ctx = () => globalThis.AudioContext || globalThis.webkitAudioContext;

/** Closes a context where the engine offers closing; a failing close changes nothing. */
function shut(ctx) {
  try { ctx?.close?.()?.catch?.(() => {}); } catch { /* nothing to release */ }
}

/** Decoding at 16 kHz directly saves the resampling pass where the engine allows that rate. */
async function decodeAt16k(bytes) {
  let ctx;
  try {
    ctx = new (Ctx())({ sampleRate: RATE });
    return await ctx.decodeAudioData(bytes.slice(0));
  } finally {
    shut(ctx);
  }
}

/** Engines that refuse a 16 kHz context, or only know the callback form, decode at their own rate. */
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

/** Renders the sound at 16 kHz into one channel (the engine's standard down-mix). */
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

/** The whole file decoded by the engine at once: the fallback. */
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

/** One decoded audio sample (all its channels) averaged into mono floats. */
function monoOf(sample) {
  const n = sample.numberOfFrames, k = sample.numberOfChannels;
  const plane = new Float32Array(n);
  if (k === 1) {
    sample.copyTo(plane, { planeIndex: 0, format: 'f32-planar' });
    return plane;
  }
  const out = new Float32Array(n);
  for (let c = 0; c < k; c++) {
    sample.copyTo(plane, { planeIndex: c, format: 'f32-planar' });
    for (let i = 0; i < n; i++) out[i] += plane[i] / k;
  }
  return out;
}

/**
 * The sound track read and decoded piece by piece; null when the demuxer cannot
 * read the container or this engine cannot decode the track.
 * @param {Blob} file
 * @param {() => boolean} halted stops reading early (the result is then incomplete)
 */
async function decodeStreamed(file, halted) {
  if (typeof AudioDecoder !== 'function') return null;
  const mb = await mediabunny();
  const input = new mb.Input({ source: new mb.BlobSource(file), formats: mb.ALL_FORMATS });
  try {
    let track;
    try {
      track = await input.getPrimaryAudioTrack();
    } catch {
      return null;
    }
    if (!track) throw new Error(NO_SOUND);
    touchMedia();
    if (!(await track.canDecode())) return null;
    const rate = await track.getSampleRate();
    const conv = resampler(rate, RATE);
    const spool = soundSpool();
    const slack = Math.round(SLACK_S * rate);
    // The last piece decodes whole, padding included; the track's duration says where the sound ends.
    const end = Math.round((await track.computeDuration()) * rate);
    let written = 0;
    for await (const sample of new mb.AudioSampleSink(track).samples()) {
      try {
        if (halted()) break;
        const { skip, pad } = placement(written, sample.timestamp * rate, slack);
        if (pad) spool.add(conv.push(new Float32Array(pad)));
        written += pad;
        const mono = monoOf(sample).subarray(skip, skip + Math.max(0, end - written));
        spool.add(conv.push(mono));
        written += mono.length;
      } finally {
        sample.close();
      }
    }
    spool.add(conv.end());
    return spool.done();
  } finally {
    input.dispose();
  }
}

/**
 * Decodes the sound of a video file to mono 16 kHz samples.
 * Rejects with NO_SOUND when the video has no sound track, and with the engine's
 * decoding error when its sound cannot be decoded.
 * @param {Blob} file
 * @param {() => boolean} [halted] asked between pieces; true ends reading early
 * @returns {Promise<import('./sound.js').Sound>}
 */
export async function decodeAudio(file, halted = () => false) {
  let sound = null;
  try {
    sound = await decodeStreamed(file, halted);
  } catch (e) {
    if (e instanceof Error && e.message === NO_SOUND) throw e;
    console.warn('Ton: schrittweises Lesen fehlgeschlagen, die ganze Datei wird dekodiert', e);
  }
  return sound ?? decodeWhole(file);
}
