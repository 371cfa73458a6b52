/**
 * The upload format of the speech service: 16 kHz, one channel, 16-bit PCM,
 * a bare 44-byte header and no other chunks.
 */
import { soundParts } from './sound.js';

const RATE = 16000;
const HEADER = 44;

/**
 * Quiet recordings are raised until their peak reaches 0.9, by at most 4×;
 * silence and loud sound keep their level.
 * @param {number} peak  largest absolute sample value
 * @returns {number}
 */
export function gainFor(peak) {
  return peak > 0 && peak < 0.5 ? Math.min(4, 0.9 / peak) : 1;
}

/**
 * The 44 header bytes for n samples.
 * @param {number} n
 * @returns {Uint8Array<ArrayBuffer>}
 */
function wavHeader(n) {
  const bytes = new Uint8Array(HEADER);
  const v = new DataView(bytes.buffer);
  /** @param {number} at @param {string} s four ASCII letters */
  const tag = (at, s) => { for (let i = 0; i < 4; i++) bytes[at + i] = s.charCodeAt(i); };
  tag(0, 'RIFF');
  v.setUint32(4, 36 + 2 * n, true);
  tag(8, 'WAVE');
  tag(12, 'fmt ');
  v.setUint32(16, 16, true);
  v.setUint16(20, 1, true);
  v.setUint16(22, 1, true);
  v.setUint32(24, RATE, true);
  v.setUint32(28, RATE * 2, true);
  v.setUint16(32, 2, true);
  v.setUint16(34, 16, true);
  tag(36, 'data');
  v.setUint32(40, 2 * n, true);
  return bytes;
}

/**
 * Float samples as 16-bit PCM, after the gain. The list is in the machine's byte
 * order, which is WAV's little-endian on every machine the app runs on (x86-64,
 * ARM64); writing through a DataView instead costs WebKit's engine 14× the time.
 * @param {Float32Array} samples
 * @param {number} gain
 * @returns {Int16Array<ArrayBuffer>}
 */
function pcm16(samples, gain) {
  const out = new Int16Array(samples.length);
  for (let i = 0; i < samples.length; i++) {
    let x = samples[i] * gain;
    x = x > 1 ? 1 : x < -1 ? -1 : x;
    // Asymmetric scale so that −1 reaches −32768 and +1 stays at 32767; storing truncates, it does not round.
    out[i] = x < 0 ? x * 32768 : x * 32767;
  }
  return out;
}

/**
 * The WAV blob sent to the speech service, exactly 44 + 2n bytes. Each part is
 * converted on its own, so only one part's samples are in the page at a time.
 * @param {import('./sound.js').Sound} sound  mono, 16 kHz
 * @returns {Promise<Blob>}  type "audio/wav"
 */
export async function wav(sound) {
  const gain = gainFor(sound.peak);
  /** @type {BlobPart[]} */
  const parts = [wavHeader(sound.length)];
  for await (const samples of soundParts(sound)) parts.push(new Blob([pcm16(samples, gain)]));
  return new Blob(parts, { type: 'audio/wav' });
}
