// AAC packets framed as an ADTS stream, the form every engine's own sound
// decoding reads without a container around it. Pure: bytes in, bytes out.

/** The sampling rates ADTS can name, by their index. */
const RATES = [96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350];
/** The header of a packet without a checksum. */
export const HEADER = 7;
/** The largest frame an ADTS length field can hold. */
const MAX_FRAME = (1 << 13) - 1;

/**
 * @typedef {{aot: number, rateIndex: number, channels: number}} AacLayout
 *   aot: the audio object type (2 is AAC-LC); rateIndex: index into the rate table;
 *   channels: the channel configuration (1–7)
 */

/**
 * Reads the object type, rate and channel configuration from an AudioSpecificConfig.
 * @param {Uint8Array} asc
 * @returns {AacLayout|null} null where the config is cut short or names its rate explicitly
 */
export function readAsc(asc) {
  if (asc.length < 2) return null;
  let bit = 0;
  /** @param {number} n */
  const take = (n) => {
    let v = 0;
    for (let i = 0; i < n; i++, bit++) v = (v << 1) | ((asc[bit >> 3] >> (7 - (bit & 7))) & 1);
    return v;
  };
  let aot = take(5);
  if (aot === 31) {
    if (asc.length < 3) return null;
    aot = 32 + take(6);
  }
  const rateIndex = take(4);
  if (rateIndex >= RATES.length || bit + 4 > asc.length * 8) return null;
  return { aot, rateIndex, channels: take(4) };
}

/**
 * What ADTS needs to know about an AAC track, from its decoder config: the
 * AudioSpecificConfig where there is one, else the codec string and the rate.
 * @param {{codec: string, sampleRate: number, numberOfChannels: number, description?: AllowSharedBufferSource}} config
 * @returns {AacLayout|null} null for tracks ADTS cannot carry (object types beyond AAC-LTP,
 *   rates outside the table, channel layouts given only as a program config)
 */
export function aacLayout(config) {
  const d = config.description;
  let layout;
  if (d) {
    const bytes = ArrayBuffer.isView(d) ? new Uint8Array(d.buffer, d.byteOffset, d.byteLength) : new Uint8Array(d);
    layout = readAsc(bytes);
  } else {
    const aot = Number(/^mp4a\.40\.(\d+)$/.exec(config.codec)?.[1]);
    layout = { aot, rateIndex: RATES.indexOf(config.sampleRate), channels: config.numberOfChannels === 8 ? 7 : config.numberOfChannels };
  }
  if (!layout || !(layout.aot >= 1 && layout.aot <= 4) || layout.rateIndex < 0) return null;
  if (!(layout.channels >= 1 && layout.channels <= 7)) return null;
  return layout;
}

/**
 * The sampling rate a layout names.
 * @param {AacLayout} layout
 */
export const rateOf = (layout) => RATES[layout.rateIndex];

/**
 * Writes AAC packets as one ADTS stream.
 * @param {AacLayout} layout
 * @param {Uint8Array[]} packets raw AAC frames, in order
 * @returns {Uint8Array<ArrayBuffer>}
 */
export function adts(layout, packets) {
  let size = 0;
  for (const p of packets) size += HEADER + p.length;
  const out = new Uint8Array(size);
  let at = 0;
  for (const p of packets) {
    const len = HEADER + p.length;
    if (len > MAX_FRAME) throw new RangeError(`AAC frame of ${p.length} bytes is too long for ADTS`);
    out[at] = 0xff;
    out[at + 1] = 0xf1; // MPEG-4, no checksum
    out[at + 2] = ((layout.aot - 1) << 6) | (layout.rateIndex << 2) | (layout.channels >> 2);
    out[at + 3] = ((layout.channels & 3) << 6) | (len >> 11);
    out[at + 4] = (len >> 3) & 0xff;
    out[at + 5] = ((len & 7) << 5) | 0x1f; // buffer fullness 0x7FF: variable bit rate
    out[at + 6] = 0xfc;
    out.set(p, at + HEADER);
    at += len;
  }
  return out;
}
