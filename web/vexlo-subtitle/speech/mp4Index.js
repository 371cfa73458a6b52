// The sound track's sample table of an MP4/MOV file: where each sound packet
// lies in the file, how long it is and when it plays. With it the sound is read
// as exactly those byte ranges, several at a time, instead of following a
// demuxer through the file one read after the other. Pure: bytes in, numbers out.

/**
 * @typedef {{type: string, start: number, size: number, body: number}} Box
 *   start: where the box begins; size: its whole length (header included);
 *   body: where its content begins
 * @typedef {{
 *   asc: Uint8Array, timescale: number,
 *   offsets: Float64Array, sizes: Uint32Array, times: Float64Array, durations: Float64Array
 * }} SoundIndex
 *   asc: the AAC AudioSpecificConfig; offsets, sizes: each packet's bytes in the file;
 *   times, durations: each packet's place on the video's timeline, in seconds
 */

/** Bytes enough for any box header, the 64-bit size included. */
export const BOX_HEADER = 16;
/** MPEG-4 audio in an ES descriptor's object type (AAC of every kind). */
const MPEG4_AUDIO = 0x40;

/**
 * Reads the box header at `at` of `bytes`, which begin at file position `base`.
 * @param {Uint8Array} bytes
 * @param {number} at
 * @param {number} base
 * @param {number} end where the enclosing box or the file ends (for a size of 0: "to the end")
 * @returns {Box|null} null where the header is cut short or names an impossible size
 */
export function boxAt(bytes, at, base, end) {
  if (at + 8 > bytes.length) return null;
  const v = new DataView(bytes.buffer, bytes.byteOffset + at);
  let size = v.getUint32(0);
  const type = String.fromCharCode(bytes[at + 4], bytes[at + 5], bytes[at + 6], bytes[at + 7]);
  let head = 8;
  if (size === 1) {
    if (at + 16 > bytes.length) return null;
    size = v.getUint32(8) * 2 ** 32 + v.getUint32(12);
    head = 16;
  } else if (size === 0) {
    size = end - (base + at);
  }
  if (size < head || base + at + size > end) return null;
  return { type, start: base + at, size, body: base + at + head };
}

/**
 * The child boxes of a box whose content is `bytes[from, to)`.
 * @param {Uint8Array} bytes
 * @param {number} from
 * @param {number} to
 * @returns {Map<string, Box[]>} positions relative to `bytes`
 */
function children(bytes, from, to) {
  /** @type {Map<string, Box[]>} */
  const found = new Map();
  for (let at = from; at + 8 <= to;) {
    const box = boxAt(bytes, at, 0, to);
    if (!box) break;
    found.set(box.type, [...(found.get(box.type) ?? []), box]);
    at += box.size;
  }
  return found;
}

/**
 * The first child of `box` along `path`, e.g. ['mdia', 'minf', 'stbl'].
 * @param {Uint8Array} bytes
 * @param {Box} box
 * @param {string[]} path
 * @returns {Box|null}
 */
function descend(bytes, box, path) {
  let at = box;
  for (const type of path) {
    const next = children(bytes, at.body, at.start + at.size).get(type)?.[0];
    if (!next) return null;
    at = next;
  }
  return at;
}

/**
 * The AudioSpecificConfig inside an `esds` box, or null where it holds no MPEG-4 audio.
 * @param {Uint8Array} bytes
 * @param {Box} esds
 */
function ascOf(bytes, esds) {
  let at = esds.body + 4; // version and flags
  const end = esds.start + esds.size;
  /** A descriptor's tag and length; lengths are 7 bits per byte, high bit "more". */
  const descriptor = () => {
    if (at >= end) return null;
    const tag = bytes[at++];
    let len = 0;
    for (let i = 0; i < 4 && at < end; i++) {
      const b = bytes[at++];
      len = (len << 7) | (b & 0x7f);
      if (!(b & 0x80)) break;
    }
    return { tag, len };
  };
  const es = descriptor();
  if (es?.tag !== 3) return null;
  const flags = bytes[at + 2];
  at += 3;
  if (flags & 0x80) at += 2; // depends on another stream
  if (flags & 0x40) at += 1 + bytes[at]; // URL
  if (flags & 0x20) at += 2; // OCR stream
  const config = descriptor();
  if (config?.tag !== 4 || bytes[at] !== MPEG4_AUDIO) return null;
  at += 13;
  const specific = descriptor();
  if (specific?.tag !== 5 || at + specific.len > end) return null;
  return bytes.slice(at, at + specific.len);
}

/**
 * The `esds` of a sound sample entry: after the entry's fixed fields, whose length
 * depends on the QuickTime sound description version, or inside its `wave` box.
 * @param {Uint8Array} bytes
 * @param {Box} entry
 */
function esdsOf(bytes, entry) {
  const version = (bytes[entry.body + 8] << 8) | bytes[entry.body + 9];
  const fixed = 28 + (version === 1 ? 16 : version === 2 ? 36 : 0);
  const kids = children(bytes, entry.body + fixed, entry.start + entry.size);
  const wave = kids.get('wave')?.[0];
  return kids.get('esds')?.[0] ?? (wave ? children(bytes, wave.body, wave.start + wave.size).get('esds')?.[0] : undefined);
}

/**
 * Big-endian reader over the content of a full box (after version and flags).
 * @param {Uint8Array} bytes
 * @param {Box} box
 */
function table(bytes, box) {
  const v = new DataView(bytes.buffer, bytes.byteOffset + box.body, box.start + box.size - box.body);
  return { v, version: v.getUint8(0), u32: (/** @type {number} */ at) => v.getUint32(at), room: v.byteLength };
}

/**
 * Where the track's media time 0 lies on the video's timeline, in seconds: empty
 * edits delay it, the first real edit says which media time plays first (the
 * encoder's priming, for AAC).
 * @param {Uint8Array} bytes
 * @param {Box} trak
 * @param {number} movieScale
 * @param {number} mediaScale
 */
function editShift(bytes, trak, movieScale, mediaScale) {
  const elst = descend(bytes, trak, ['edts', 'elst']);
  if (!elst) return 0;
  const { v, version, u32 } = table(bytes, elst);
  const wide = version === 1;
  const n = u32(4);
  let delay = 0;
  for (let i = 0, at = 8; i < n && at + (wide ? 20 : 12) <= v.byteLength; i++, at += wide ? 20 : 12) {
    const duration = wide ? u32(at) * 2 ** 32 + u32(at + 4) : u32(at);
    const mediaTime = wide ? Number(v.getBigInt64(at + 8)) : v.getInt32(at + 4);
    if (mediaTime === -1) delay += duration / movieScale;
    else return delay - mediaTime / mediaScale;
  }
  return delay;
}

/**
 * Every packet's offset, size, time and duration from the sample table.
 * @param {Uint8Array} bytes
 * @param {Box} stbl
 * @param {number} timescale
 * @param {number} shift seconds added to every time
 */
function sampleTable(bytes, stbl, timescale, shift) {
  const kids = children(bytes, stbl.body, stbl.start + stbl.size);
  const stsz = kids.get('stsz')?.[0], stsc = kids.get('stsc')?.[0], stts = kids.get('stts')?.[0];
  const stco = kids.get('stco')?.[0] ?? kids.get('co64')?.[0];
  if (!stsz || !stsc || !stts || !stco) return null;
  const sz = table(bytes, stsz);
  const fixed = sz.u32(4), count = sz.u32(8);
  if (!count || (!fixed && 12 + 4 * count > sz.room)) return null;
  const sizes = new Uint32Array(count);
  for (let i = 0; i < count; i++) sizes[i] = fixed || sz.u32(12 + 4 * i);

  const co = table(bytes, stco);
  const wide = stco.type === 'co64';
  const chunks = co.u32(4);
  if (8 + chunks * (wide ? 8 : 4) > co.room) return null;
  const chunkAt = (/** @type {number} */ c) => (wide ? co.u32(8 + 8 * c) * 2 ** 32 + co.u32(12 + 8 * c) : co.u32(8 + 4 * c));

  const sc = table(bytes, stsc);
  const runs = sc.u32(4);
  if (8 + 12 * runs > sc.room) return null;
  const offsets = new Float64Array(count);
  let sample = 0;
  for (let r = 0; r < runs && sample < count; r++) {
    const first = sc.u32(8 + 12 * r) - 1, per = sc.u32(12 + 12 * r);
    const last = r + 1 < runs ? sc.u32(20 + 12 * r) - 1 : chunks;
    for (let c = first; c < Math.min(last, chunks) && sample < count; c++) {
      let at = chunkAt(c);
      for (let k = 0; k < per && sample < count; k++, sample++) {
        offsets[sample] = at;
        at += sizes[sample];
      }
    }
  }
  if (sample < count) return null;

  const ts = table(bytes, stts);
  const entries = ts.u32(4);
  if (8 + 8 * entries > ts.room) return null;
  const times = new Float64Array(count), durations = new Float64Array(count);
  let t = 0;
  sample = 0;
  for (let e = 0; e < entries && sample < count; e++) {
    const n = ts.u32(8 + 8 * e), delta = ts.u32(12 + 8 * e);
    for (let k = 0; k < n && sample < count; k++, sample++) {
      times[sample] = t / timescale + shift;
      durations[sample] = delta / timescale;
      t += delta;
    }
  }
  if (sample < count) return null;
  // Composition offsets, where a muxer wrote them for sound too, move when a packet plays.
  const ctts = kids.get('ctts')?.[0];
  if (ctts) {
    const ct = table(bytes, ctts);
    const shifts = ct.u32(4);
    if (8 + 8 * shifts > ct.room) return null;
    sample = 0;
    for (let e = 0; e < shifts && sample < count; e++) {
      const n = ct.u32(8 + 8 * e), by = ct.v.getInt32(12 + 8 * e) / timescale;
      for (let k = 0; k < n && sample < count; k++, sample++) times[sample] += by;
    }
  }
  return { offsets, sizes, times, durations };
}

/**
 * The first sound track of a `moov` box (the first enabled one where several are),
 * read into a sample table.
 * @param {Uint8Array} moov the whole box, header included
 * @returns {SoundIndex|'none'|null} 'none' where the video has no sound track; null
 *   where the sound is not AAC in a plain sample table (fragmented files, other
 *   codecs) or the box is cut short
 */
export function soundIndex(moov) {
  try {
    return readIndex(moov);
  } catch (e) {
    // A table reaching past its box.
    if (e instanceof RangeError) return null;
    throw e;
  }
}

/**
 * @param {Uint8Array} moov
 * @returns {SoundIndex|'none'|null}
 */
function readIndex(moov) {
  const root = boxAt(moov, 0, 0, moov.length);
  if (root?.type !== 'moov') return null;
  const kids = children(moov, root.body, root.size);
  const mvhd = kids.get('mvhd')?.[0];
  if (!mvhd) return null;
  const mh = table(moov, mvhd);
  const movieScale = mh.u32(mh.version === 1 ? 20 : 12);
  const sound = (kids.get('trak') ?? []).filter((trak) => {
    const hdlr = descend(moov, trak, ['mdia', 'hdlr']);
    return hdlr && String.fromCharCode(...moov.subarray(hdlr.body + 8, hdlr.body + 12)) === 'soun';
  });
  if (!sound.length) return 'none';
  const enabled = (/** @type {Box} */ trak) => {
    const tkhd = descend(moov, trak, ['tkhd']);
    return !!tkhd && (moov[tkhd.body + 3] & 1) === 1;
  };
  const trak = sound.find(enabled) ?? sound[0];
  const mdhd = descend(moov, trak, ['mdia', 'mdhd']), stbl = descend(moov, trak, ['mdia', 'minf', 'stbl']);
  const stsd = stbl && descend(moov, stbl, ['stsd']);
  if (!mdhd || !stsd || kids.has('mvex')) return null;
  const md = table(moov, mdhd);
  const timescale = md.u32(md.version === 1 ? 20 : 12);
  const entry = boxAt(moov, stsd.body + 8, 0, stsd.start + stsd.size);
  if (entry?.type !== 'mp4a' || !timescale || !movieScale) return null;
  const esds = esdsOf(moov, entry);
  const asc = esds && ascOf(moov, esds);
  if (!asc) return null;
  const samples = sampleTable(moov, stbl, timescale, editShift(moov, trak, movieScale, timescale));
  return samples && { asc, timescale, ...samples };
}
