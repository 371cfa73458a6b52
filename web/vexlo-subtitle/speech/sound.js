// The extracted sound between decoding and packing: mono 16 kHz float samples,
// handed over to blobs in parts as they arrive, so an hour of sound does not sit
// in the page's memory. Pure apart from Blob, which node has too.

/** Samples per part: 4 MiB of floats, about 65 s of sound. */
const PART = 1 << 20;

/**
 * @typedef {{length: number, peak: number, parts: Blob[]}} Sound
 *   length: samples in all; peak: the largest absolute sample; parts: float32
 *   samples in the engine's byte order, in time order
 */

/**
 * Collects samples into a Sound.
 * @param {number} [part] samples per blob part
 * @returns {{add(x: Float32Array): void, done(): Sound}}
 */
export function soundSpool(part = PART) {
  const buf = new Float32Array(part);
  /** @type {Blob[]} */
  const parts = [];
  let fill = 0, length = 0, peak = 0;
  const flush = () => {
    if (fill) parts.push(new Blob([buf.slice(0, fill)]));
    fill = 0;
  };
  return {
    add(x) {
      for (let i = 0; i < x.length; i++) {
        const a = Math.abs(x[i]);
        if (a > peak) peak = a;
      }
      length += x.length;
      let at = 0;
      while (at < x.length) {
        const n = Math.min(part - fill, x.length - at);
        buf.set(x.subarray(at, at + n), fill);
        fill += n;
        at += n;
        if (fill === part) flush();
      }
    },
    done() {
      flush();
      return { length, peak, parts };
    },
  };
}

/**
 * The samples of a Sound, one part at a time.
 * @param {Sound} sound
 * @returns {AsyncGenerator<Float32Array>}
 */
export async function* soundParts(sound) {
  for (const p of sound.parts) yield new Float32Array(await p.arrayBuffer());
}
