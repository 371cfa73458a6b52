/**
 * The upload format of the speech service: 16 kHz, one channel, 16-bit PCM,
 * a bare 44-byte header and no other chunks.
 */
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
 * The WAV file bytes for mono 16 kHz float samples (nominal range −1…1).
 * @param {Float32Array|number[]} samples
 * @returns {Uint8Array}  exactly 44 + 2n bytes
 */
export function wavBytes(samples) {
  const n = samples.length;
  const bytes = new Uint8Array(HEADER + 2 * n);
  const v = new DataView(bytes.buffer);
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

  let peak = 0;
  for (let i = 0; i < n; i++) {
    const a = Math.abs(samples[i]);
    if (a > peak) peak = a;
  }
  const gain = gainFor(peak);
  for (let i = 0; i < n; i++) {
    const x = Math.max(-1, Math.min(1, samples[i] * gain));
    // Asymmetric scale so that −1 reaches −32768 and +1 stays at 32767; truncation, not rounding.
    v.setInt16(HEADER + 2 * i, Math.trunc(x < 0 ? x * 32768 : x * 32767), true);
  }
  return bytes;
}

/**
 * The WAV blob sent to the speech service.
 * @param {Float32Array|number[]} samples  mono, 16 kHz
 * @returns {Blob}  type "audio/wav"
 */
export function wav(samples) {
  return new Blob([wavBytes(samples)], { type: 'audio/wav' });
}
