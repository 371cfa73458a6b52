// Reading a video's sound packets out of the file: straight from an MP4/MOV
// sample table as few reads several at a time, or through the demuxer, and
// gathering them into the pieces the decoding takes at once.
import { BOX_HEADER, boxAt } from './mp4Index.js';

/**
 * @typedef {import('../media.js').Mediabunny} Mediabunny
 * @typedef {import('../../vendor/mediabunny.js').InputAudioTrack} AudioTrack
 * @typedef {{data: Uint8Array, timestamp: number, duration: number}} Packet one AAC frame and its time, in seconds
 */

/** Smallest and largest file read, in bytes. */
const READ_MIN = 256 << 10;
const READ_MAX = 8 << 20;
/** Sound packets read from the file at once. */
const READS = 6;
/** Bytes between two packets that are read along rather than asked for apart (a read costs about as much as 150 KiB). */
const READ_GAP = 128 << 10;
/** Top-level boxes looked at before a file is taken for no MP4. */
const TOP_BOXES = 64;
/** The largest `moov` read: an hour of 4K holds a few tens of MiB. */
const MOOV_MAX = 256 << 20;

/**
 * Reads of the file for the demuxer. Each read fetches a window around what is
 * asked: small while reads jump far (sound stored in chunks between long
 * stretches of picture, as phones store it), growing while they follow each other
 * closely (sound packets spread between every frame), so a 1 GB file is read in a
 * few hundred calls either way.
 * @param {Blob} file
 * @returns {(start: number, end: number) => Promise<Uint8Array>}
 */
export function fileReader(file) {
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
 * The `moov` box of an MP4/MOV file, found by stepping over the top-level boxes;
 * null for other files.
 * @param {Blob} file
 */
export async function readMoov(file) {
  for (let at = 0, n = 0; at + 8 <= file.size && n < TOP_BOXES; n++) {
    const head = new Uint8Array(await file.slice(at, at + BOX_HEADER).arrayBuffer());
    const box = boxAt(head, 0, at, file.size);
    if (!box) return null;
    if (box.type === 'moov') return box.size <= MOOV_MAX ? new Uint8Array(await file.slice(at, at + box.size).arrayBuffer()) : null;
    at += box.size;
  }
  return null;
}

/**
 * The packets of `index` from `first` to before `last`, read as few ranges,
 * several at a time; each packet's bytes are copied out of its range at once, so
 * the picture read along between them is dropped right away.
 * @param {Blob} file
 * @param {import('./mp4Index.js').SoundIndex} index
 * @param {number} first
 * @param {number} last
 * @returns {Promise<Packet[]>}
 */
async function readPackets(file, index, first, last) {
  const { offsets, sizes, times, durations } = index;
  /** @type {{from: number, to: number, first: number, last: number}[]} */
  const ranges = [];
  for (let i = first; i < last; i++) {
    const r = ranges[ranges.length - 1], a = offsets[i], b = a + sizes[i];
    if (r && a >= r.to && a - r.to <= READ_GAP && b - r.from <= READ_MAX) {
      r.to = b;
      r.last = i + 1;
    } else {
      ranges.push({ from: a, to: b, first: i, last: i + 1 });
    }
  }
  /** @type {Packet[]} */
  const packets = new Array(last - first);
  let next = 0;
  const reader = async () => {
    for (let k = next++; k < ranges.length; k = next++) {
      const r = ranges[k];
      const bytes = new Uint8Array(await file.slice(r.from, r.to).arrayBuffer());
      for (let i = r.first; i < r.last; i++) {
        const at = offsets[i] - r.from;
        packets[i - first] = { data: bytes.slice(at, at + sizes[i]), timestamp: times[i], duration: durations[i] };
      }
    }
  };
  await Promise.all(Array.from({ length: Math.min(READS, ranges.length) }, reader));
  return packets;
}

/**
 * The packets of `index` in pieces of about `pieceS` seconds; the next piece is
 * read while the one before is decoded.
 * @param {Blob} file
 * @param {import('./mp4Index.js').SoundIndex} index
 * @param {number} pieceS
 * @returns {AsyncGenerator<Packet[]>}
 */
export async function* indexedPieces(file, index, pieceS) {
  const { times, durations } = index;
  /**
   * @param {number} first
   * @returns {{packets: Promise<Packet[]>, last: number}}
   */
  const read = (first) => {
    let last = first + 1;
    while (last < times.length && times[last] + durations[last] - times[first] < pieceS) last++;
    const packets = readPackets(file, index, first, last);
    packets.catch(() => {}); // reported where it is awaited, unless decoding stopped before
    return { packets, last };
  };
  for (let now = read(0); ;) {
    const next = now.last < times.length ? read(now.last) : null;
    yield await now.packets;
    if (!next) return;
    now = next;
  }
}

/**
 * One packet after the other, out of pieces.
 * @param {AsyncIterable<Packet[]>} pieces
 */
export async function* flat(pieces) {
  for await (const piece of pieces) yield* piece;
}

/**
 * The demuxer's packets of `track`, one after the other.
 * @param {Mediabunny} mb
 * @param {AudioTrack} track
 * @returns {AsyncGenerator<Packet>}
 */
export async function* demuxedPackets(mb, track) {
  for await (const packet of new mb.EncodedPacketSink(track).packets()) {
    // A copy: the packet's bytes may be a view of a much larger read of the file.
    yield { data: packet.data.slice(), timestamp: packet.timestamp, duration: packet.duration };
  }
}

/**
 * Packets gathered into pieces of about `pieceS` seconds.
 * @param {AsyncIterable<Packet>} packets
 * @param {number} pieceS
 * @returns {AsyncGenerator<Packet[]>}
 */
export async function* gathered(packets, pieceS) {
  /** @type {Packet[]} */
  let piece = [];
  for await (const packet of packets) {
    piece.push(packet);
    if (packet.timestamp + packet.duration - piece[0].timestamp >= pieceS) {
      yield piece;
      piece = [];
    }
  }
  if (piece.length) yield piece;
}
