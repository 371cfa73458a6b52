/** Sound extraction: the video's sound track as mono 16 kHz float samples. */
const RATE = 16000;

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

/**
 * Decodes the sound of a video file to mono 16 kHz samples.
 * Rejects with the engine's decoding error when the file has no decodable sound.
 * @param {Blob} file
 * @returns {Promise<Float32Array>}
 */
export async function decodeAudio(file) {
  const bytes = await file.arrayBuffer();
  let buf;
  try {
    buf = await decodeAt16k(bytes);
  } catch {
    buf = await decodeAtDefault(bytes);
  }
  if (buf.sampleRate !== RATE) buf = await resample(buf);
  return downmix(buf);
}
