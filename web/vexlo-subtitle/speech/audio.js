/**
 * Sound extraction: the video's sound track as mono 16 kHz samples. Only the
 * sound is read and decoded, piece by piece, so the file is never in memory as a
 * whole. AAC in an MP4/MOV sample table, what phones and cameras write, is read
 * as exactly its packets' bytes and decoded as ADTS by the engine's own sound
 * decoding, several pieces at once; other tracks go through the demuxer and are
 * decoded by WebCodecs where its output can be read (PCM by the library itself).
 * Sound that neither reads is handed to the engine's own decoding as a file of its
 * own, that track alone, and placed where the track plays; only a container the
 * demuxer cannot read goes to the engine whole.
 */
import { mediabunny, touchMedia, drained } from '../media.js';
import { resampler } from './resample.js';
import { soundSpool } from './sound.js';
import { aacLayout, adts, rateOf } from './adts.js';
import { soundIndex } from './mp4Index.js';
import { fileReader, readMoov, indexedPieces, flat, demuxedPackets, gathered } from './soundRead.js';

/**
 * @typedef {import('../media.js').Mediabunny} Mediabunny
 * @typedef {import('../../vendor/mediabunny.js').InputAudioTrack} AudioTrack
 * @typedef {(mono: Float32Array, t: number) => void} Take places decoded mono samples at `t` seconds
 *   (and is done with the list when it returns: the list may be reused)
 * @typedef {import('./soundRead.js').Packet} Packet
 * @typedef {(samples: Float32Array) => void} Tap sees the 16 kHz samples as they are made, in time order
 * @typedef {{numberOfFrames: number, numberOfChannels: number,
 *   copyTo(to: Float32Array, o: {planeIndex: number, format: 'f32-planar'}): void}} DecodedPiece
 *   WebCodecs' AudioData, or the library's AudioSample
 */

const RATE = 16000;
/** Shown when the video carries no sound track at all. */
export const NO_SOUND = 'Dieses Video hat keine Tonspur.';
/** The name of errors whose text says what went wrong in the user's words. */
const SOUND_ERROR = 'SoundError';
/** Names of sound formats as users meet them in their editing programs. */
const FORMAT_NAMES = /** @type {Record<string, string>} */ ({
  mp3: 'MP3', opus: 'Opus', vorbis: 'Vorbis', flac: 'FLAC', ac3: 'AC-3', eac3: 'E-AC-3', ulaw: 'G.711', alaw: 'G.711',
});

/**
 * Why the sound could not be read, for the status line. A format other than AAC
 * is named, since saving the video with AAC sound helps; AAC that does not decode,
 * or a format nobody here knows, is most likely a damaged file.
 * @param {string|null} [codec] the library's codec name
 */
export function unreadable(codec) {
  const name = !codec || codec === 'aac' ? '' : codec.startsWith('pcm') ? 'PCM' : FORMAT_NAMES[codec] ?? codec.toUpperCase();
  return soundError(name
    ? `Der Ton dieses Videos (${name}) kann hier nicht gelesen werden. Bitte das Video mit AAC-Ton speichern und noch einmal wählen.`
    : 'Der Ton dieses Videos kann nicht gelesen werden; vielleicht ist die Datei beschädigt. Bitte das Video als MP4 mit AAC-Ton neu speichern und noch einmal wählen.');
}

/**
 * An error whose text is meant for the user as it stands.
 * @param {string} text
 */
function soundError(text) {
  const e = new Error(text);
  e.name = SOUND_ERROR;
  return e;
}

/**
 * The weight of each channel in the mono mix. 5.1 and 7.1 (front left, right,
 * centre, LFE, then the surrounds, the order every decoder here gives) mix as
 * ITU-R BS.775 has it, so speech in the centre keeps its full level and the
 * LFE carries none; other layouts are averaged.
 * @param {number} channels
 * @returns {number[]}
 */
export function channelWeights(channels) {
  if (channels === 6 || channels === 8) {
    return [Math.SQRT1_2, Math.SQRT1_2, 1, 0, ...new Array(channels - 4).fill(0.5)];
  }
  return new Array(channels).fill(1 / channels);
}
/** Timestamp jumps smaller than this are jitter, not gaps or overlaps. */
const SLACK_S = 0.01;
/** Packets waiting in the decoder before reading pauses. */
const DECODE_QUEUE = 32;
/** Seconds of sound handed to the engine's own decoding at once, where pieces go that way. */
const PIECE_S = 10;
/**
 * Pieces the engine decodes at once: each decoding runs on a thread of its own,
 * so a second and third one use the other cores (10 minutes of AAC: 2.1 s one at
 * a time, 1.3–1.5 s three at a time on two cores).
 */
const DECODES = 3;
/** Packets decoded again before each piece: an AAC frame needs the one before it. */
const PIECE_LEAD = 2;
/** Samples in one AAC frame (AAC-LC, as ADTS carries it). */
const AAC_FRAME = 1024;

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
 * Mixes all channels of a decoded sound into one list.
 * @param {{numberOfChannels:number,length:number,getChannelData(c:number):Float32Array}} buf
 * @returns {Float32Array}
 */
export function downmix(buf) {
  const k = buf.numberOfChannels;
  if (k === 1) return buf.getChannelData(0).slice();
  const weights = channelWeights(k);
  const out = new Float32Array(buf.length);
  for (let c = 0; c < k; c++) {
    const d = buf.getChannelData(c), g = weights[c];
    if (g) for (let i = 0; i < out.length; i++) out[i] += d[i] * g;
  }
  return out;
}

/**
 * A file's bytes decoded by the engine's own sound decoding, at 16 kHz where it can.
 * @param {ArrayBuffer} bytes
 * @returns {Promise<AudioBuffer>}
 */
async function engineDecoded(bytes) {
  try {
    return await decodeAt16k(bytes);
  } catch {
    return decodeAtDefault(bytes);
  }
}

/**
 * The whole file decoded by the engine at once: the last resort, for containers
 * the demuxer cannot read. Which track it hears and where it starts are the engine's.
 * @param {Blob} file
 * @param {Tap} tap
 */
async function decodeWhole(file, tap) {
  let buf;
  try {
    buf = await engineDecoded(await file.arrayBuffer());
  } catch (e) {
    // WebKit reports a failed decoding with nothing but null.
    console.warn('Ton: die Datei ließ sich nicht dekodieren', e);
    throw unreadable();
  }
  const { take, done } = timeline(buf.sampleRate, buf.duration, tap);
  take(downmix(buf), 0);
  return done();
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
 * Mixes decoded pieces (all their channels) into mono floats. The lists are
 * reused from piece to piece, which saves most of the copying's cost: a result
 * holds only until the next piece is mixed.
 * @returns {(piece: DecodedPiece) => Float32Array}
 */
export function mixer() {
  let plane = new Float32Array(0), out = new Float32Array(0);
  return (piece) => {
    const n = piece.numberOfFrames, k = piece.numberOfChannels;
    if (out.length < n) {
      plane = new Float32Array(n);
      out = new Float32Array(n);
    }
    const mono = out.subarray(0, n), other = plane.subarray(0, n);
    piece.copyTo(mono, { planeIndex: 0, format: 'f32-planar' });
    if (k === 1) return mono;
    const weights = channelWeights(k);
    for (let i = 0; i < n; i++) mono[i] *= weights[0];
    for (let c = 1; c < k; c++) {
      const g = weights[c];
      if (!g) continue;
      piece.copyTo(other, { planeIndex: c, format: 'f32-planar' });
      for (let i = 0; i < n; i++) mono[i] += other[i] * g;
    }
    return mono;
  };
}

/**
 * Where decoded sound goes: onto the timeline at `rate` samples per second,
 * resampled to 16 kHz, into a spool and past `tap`. Overlaps and gaps in the
 * timestamps are evened out, and the sound is exactly as long as the track: a gap
 * is never filled past `end` (the track's end, in seconds), nor sound kept past
 * it, and a decoding that ends early is filled with silence up to it. So however
 * an engine's decoding places or drops its pieces, the sound's length and with it
 * every word time stay the track's.
 * @param {number} rate
 * @param {number} end
 * @param {Tap} tap
 */
export function timeline(rate, end, tap) {
  const conv = resampler(rate, RATE);
  const spool = soundSpool();
  const slack = Math.round(SLACK_S * rate);
  const last = Math.round(end * rate);
  let written = 0;
  /** @param {Float32Array} samples */
  const put = (samples) => {
    spool.add(samples);
    tap(samples);
  };
  /** @type {Take} */
  const take = (mono, t) => {
    const placed = placement(written, t * rate, slack);
    const skip = placed.skip, pad = Math.min(placed.pad, Math.max(0, last - written));
    if (pad) put(conv.push(new Float32Array(pad)));
    written += pad;
    const kept = mono.subarray(skip, skip + Math.max(0, last - written));
    put(conv.push(kept));
    written += kept.length;
  };
  const done = () => {
    if (written < last) put(conv.push(new Float32Array(last - written)));
    written = Math.max(written, last);
    put(conv.end());
    return spool.done();
  };
  return { take, done };
}

/**
 * Whether WebCodecs' AudioDecoder takes `config` here, and its output can be read.
 * @param {AudioDecoderConfig|null} config
 */
async function decoderTakes(config) {
  if (!config || typeof AudioDecoder !== 'function' || copyCrashes()) return false;
  return !!(await AudioDecoder.isConfigSupported(config).catch(() => null))?.supported;
}

/**
 * The engine's own sound decoding at `rate`, a fresh offline context per call so
 * that several decode at once; null where the engine has no offline contexts.
 * @param {number} rate
 * @returns {((bytes: ArrayBuffer) => Promise<AudioBuffer>)|null}
 */
function pieceDecoding(rate) {
  const context = () => new OfflineAudioContext(1, 1, rate);
  try {
    if (typeof OfflineAudioContext !== 'function') return null;
    context();
  } catch {
    return null;
  }
  return (bytes) => context().decodeAudioData(bytes);
}

/**
 * AAC read straight from the MP4/MOV sample table, decoded by the engine's own
 * sound decoding in pieces, several at once, else by WebCodecs where its output
 * can be read (one decoder, about twice as slow); null where the file is no such
 * MP4/MOV, its sound is no AAC that ADTS can carry, or neither decoding is there.
 * @param {Blob} file
 * @param {() => boolean} halted
 * @param {number} pieceS
 * @param {Tap} tap
 */
async function decodeIndexed(file, halted, pieceS, tap) {
  const moov = await readMoov(file);
  const index = moov && soundIndex(moov);
  if (index === 'none') throw soundError(NO_SOUND);
  const n = index ? index.times.length : 0;
  const layout = index && n ? aacLayout({ codec: 'mp4a', sampleRate: 0, numberOfChannels: 0, description: index.asc }) : null;
  if (!index || !layout) return null;
  const end = index.times[n - 1] + index.durations[n - 1];
  const config = {
    codec: `mp4a.40.${layout.aot}`, sampleRate: rateOf(layout),
    numberOfChannels: layout.channels === 7 ? 8 : layout.channels, description: index.asc,
  };
  const decoding = pieceDecoding(config.sampleRate);
  if (!decoding && !(await decoderTakes(config))) return null;
  const { take, done } = timeline(config.sampleRate, end, tap);
  if (decoding) {
    await decodePieces(decoding, indexedPieces(file, index, pieceS), layout, take, halted);
  } else {
    touchMedia();
    await decodeDirect(config, flat(indexedPieces(file, index, pieceS)), take, halted);
  }
  return done();
}

/**
 * The sound track a player plays: the first enabled one, or the first of all where
 * none is; the sample table is read by the same rule.
 * @param {import('../../vendor/mediabunny.js').Input} input
 * @returns {Promise<AudioTrack|null>}
 */
async function playedTrack(input) {
  const tracks = await input.getAudioTracks();
  for (const track of tracks) if ((await track.getDisposition()).default) return track;
  return tracks[0] ?? null;
}

/**
 * The sound track read through the demuxer and decoded piece by piece, or handed
 * to the engine's own decoding as a file of its own where nothing here decodes it
 * piece by piece; null when the demuxer cannot read the container or the track.
 * @param {Blob} file
 * @param {() => boolean} halted stops reading early (the result is then incomplete)
 * @param {number} pieceS seconds per piece where the engine's own decoding takes the sound
 * @param {Tap} tap
 */
async function decodeDemuxed(file, halted, pieceS, tap) {
  const mb = await mediabunny();
  const read = fileReader(file);
  const source = new mb.CustomSource({ getSize: () => file.size, read, prefetchProfile: 'fileSystem' });
  const input = new mb.Input({ source, formats: mb.ALL_FORMATS });
  try {
    let track;
    try {
      track = await playedTrack(input);
    } catch {
      return null;
    }
    if (!track) throw soundError(NO_SOUND);
    const config = await track.getDecoderConfig();
    const direct = config && (await decoderTakes(config));
    const webcodecs = typeof AudioDecoder === 'function' && !copyCrashes();
    // The library decodes PCM itself, so its samples are plain lists that every engine reads.
    const codec = await track.getCodec();
    const ownPcm = !!codec && /** @type {readonly string[]} */ (mb.PCM_AUDIO_CODECS).includes(codec);
    const sampled = !direct && (webcodecs || ownPcm) && (await track.canDecode());
    const layout = !webcodecs && config ? aacLayout(config) : null;
    const decoding = layout ? pieceDecoding(rateOf(layout)) : null;
    if (!direct && !sampled && !decoding) return await decodeTrackWhole(mb, track, halted, tap);
    if (webcodecs && !ownPcm) touchMedia();
    // The last piece decodes whole, padding included; the track's duration says where the sound ends.
    const end = await track.computeDuration();
    if (decoding && layout) {
      const { take, done } = timeline(rateOf(layout), end, tap);
      await decodePieces(decoding, gathered(demuxedPackets(mb, track), pieceS), layout, take, halted);
      return done();
    }
    const { take, done } = timeline(await track.getSampleRate(), end, tap);
    if (direct && config) await decodeDirect(config, demuxedPackets(mb, track), take, halted);
    else await decodeSamples(mb, track, take, halted);
    return done();
  } finally {
    input.dispose();
  }
}

/**
 * One sound track that nothing here decodes piece by piece, copied alone into a
 * file of its own and decoded by the engine at once. The engine would hear
 * whichever track it likes in the video and start it at 0, ignoring an edit
 * list's delay; alone in a file, and placed where its first packet plays, the
 * sound keeps the track and the timing the other ways give. Null for a format
 * the library does not know, which only the engine may still read.
 * @param {Mediabunny} mb
 * @param {AudioTrack} track
 * @param {() => boolean} halted
 * @param {Tap} tap
 */
async function decodeTrackWhole(mb, track, halted, tap) {
  const codec = await track.getCodec();
  const config = await track.getDecoderConfig();
  const format = [new mb.Mp4OutputFormat(), new mb.MovOutputFormat()].find((f) => codec && f.getSupportedAudioCodecs().includes(codec));
  if (!codec || !config || !format) return null;
  const target = new mb.BufferTarget();
  const output = new mb.Output({ format, target });
  const src = new mb.EncodedAudioPacketSource(codec);
  output.addAudioTrack(src);
  await output.start();
  /** @type {number|null} */
  let first = null;
  for await (const packet of new mb.EncodedPacketSink(track).packets()) {
    if (halted()) break;
    const meta = first === null ? { decoderConfig: config } : undefined;
    first ??= packet.timestamp;
    await src.add(packet.clone({ timestamp: packet.timestamp - first }), meta);
  }
  if (first === null || halted()) {
    await output.cancel();
    return soundSpool().done();
  }
  await output.finalize();
  let buf;
  try {
    buf = await engineDecoded(/** @type {ArrayBuffer} */ (target.buffer));
  } catch (e) {
    console.warn('Ton: die Tonspur ließ sich nicht dekodieren', e);
    throw unreadable(codec);
  }
  const { take, done } = timeline(buf.sampleRate, await track.computeDuration(), tap);
  take(downmix(buf), first);
  return done();
}

/**
 * Feeds packets straight to an AudioDecoder; each decoded piece goes to `take` as
 * it comes out.
 * @param {AudioDecoderConfig} config
 * @param {AsyncIterable<Packet>} packets
 * @param {Take} take
 * @param {() => boolean} halted
 */
async function decodeDirect(config, packets, take, halted) {
  /** @type {unknown} */
  let failure = null;
  const mono = mixer();
  const dec = new AudioDecoder({
    output: (data) => {
      try {
        if (!failure) take(mono(data), data.timestamp / 1e6);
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
    for await (const packet of packets) {
      if (failure || halted()) break;
      dec.decode(new EncodedAudioChunk({
        type: 'key', data: packet.data,
        timestamp: Math.round(packet.timestamp * 1e6), duration: Math.round(packet.duration * 1e6),
      }));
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
  const mono = mixer();
  for await (const sample of new mb.AudioSampleSink(track).samples()) {
    try {
      if (halted()) break;
      take(mono(sample), sample.timestamp);
    } finally {
      sample.close();
    }
  }
}

/**
 * AAC packets framed as ADTS and decoded by the engine's own sound decoding, a
 * piece at a time, so only a few pieces are ever decoded in memory; up to
 * DECODES pieces decode at once while the next is read, and are placed in their
 * order. Each piece starts a few packets early, since an AAC frame is only whole
 * with the one before it, and what those give is dropped again. A decoder may
 * also drop its first frames; a piece's sound is therefore placed from its end,
 * which is where its last packet ends.
 * @param {(bytes: ArrayBuffer) => Promise<AudioBuffer>} decoding
 * @param {AsyncIterable<Packet[]>} pieces
 * @param {import('./adts.js').AacLayout} layout
 * @param {Take} take
 * @param {() => boolean} halted
 */
async function decodePieces(decoding, pieces, layout, take, halted) {
  const frameS = AAC_FRAME / rateOf(layout);
  /** @type {{piece: Packet[], decoded: Promise<AudioBuffer>}[]} */
  const waiting = [];
  const placeNext = async () => {
    const { piece, decoded } = /** @type {{piece: Packet[], decoded: Promise<AudioBuffer>}} */ (waiting.shift());
    const buf = await decoded;
    const mono = downmix(buf);
    // The decoding gives whole frames, also for a last packet the track ends early.
    const ends = piece[piece.length - 1].timestamp + frameS;
    const keep = Math.min(mono.length, Math.round((ends - piece[0].timestamp) * buf.sampleRate));
    take(mono.subarray(mono.length - keep), ends - keep / buf.sampleRate);
  };
  /** @type {Uint8Array[]} */
  let lead = [];
  for await (const piece of pieces) {
    if (halted()) break;
    const decoded = decoding(adts(layout, [...lead, ...piece.map((p) => p.data)]).buffer);
    decoded.catch(() => {}); // reported when its turn to be placed comes
    waiting.push({ piece, decoded });
    lead = piece.slice(-PIECE_LEAD).map((p) => p.data);
    if (waiting.length >= DECODES) await placeNext();
  }
  while (waiting.length && !halted()) await placeNext();
}

/**
 * Decodes the sound of a video file to mono 16 kHz samples.
 * Rejects with NO_SOUND when the video has no sound track, and with a text that
 * names the sound's format when this engine cannot decode it.
 * @param {Blob} file
 * @param {() => boolean} [halted] asked between pieces; true ends reading early
 * @param {number} [pieceS] seconds per piece where the engine's own decoding takes the
 *   sound (small in tests, so that they cross from one piece to the next)
 * @param {() => Tap} [tapFrom] gives what sees every 16 kHz sample on its way into the
 *   result; asked again when a failed streamed reading starts over with the whole file
 * @returns {Promise<import('./sound.js').Sound>}
 */
export async function decodeAudio(file, halted = () => false, pieceS = PIECE_S, tapFrom = () => () => {}) {
  let sound = null;
  try {
    // Either way takes nothing before it decodes, so both share one tap.
    const tap = tapFrom();
    sound = (await decodeIndexed(file, halted, pieceS, tap)) ?? (await decodeDemuxed(file, halted, pieceS, tap));
  } catch (e) {
    if (e instanceof Error && e.name === SOUND_ERROR) throw e;
    console.warn('Ton: schrittweises Lesen fehlgeschlagen, die ganze Datei wird dekodiert', e);
  }
  return sound ?? decodeWhole(file, tapFrom());
}
