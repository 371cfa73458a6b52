// The burned-in export's media pipeline: the source is demuxed and decoded frame by
// frame, each frame gets the subtitle of its own time, and the result is encoded with
// WebCodecs and muxed with mediabunny into a sink that writes the file as it grows.
// Frames without a subtitle go to the encoder as decoded; a subtitle is painted once
// per cue by the preview's painter and blended into the decoded frame inside its box.
// Frames of a source stored sideways are turned upright in their YUV form first. Where
// the decoded frames cannot be used as they are (scaled, mirrored, an unusual pixel
// format), every frame is drawn on a canvas instead.
import { mediabunny, touchMedia, drained } from '../media.js';
import { drawSubs } from '../look/paint.js';
import { cueAt } from '../engine/cues.js';
import { spokenWord } from '../engine/spoken.js';
import { outSize, videoCodecs, encodable, audioPlan, keyDue, NO_ENCODER } from './exportPlan.js';
import { reencodedSound } from './soundPipe.js';
import { turnPicture } from './exportTurn.js';
import { yuvOf, overlayOf, inkArea, blend } from './exportBlend.js';
import { PIECE } from './exportSink.js';
import { pacer } from './pacer.js';


// Frames waiting in the encoder before decoding pauses: keeps memory flat at 4K.
const MAX_ENCODE_QUEUE = 4;
// Encoded frames waiting for the muxer (and the disk behind it) before encoding pauses.
const MAX_MUX_QUEUE = 30;
// Longest stretch of work between two returns to the event loop, in ms, so
// the progress box repaints and "Abbrechen" is heard.
const YIELD_MS = 40;
// Sound bit rate when the source's sound has to be re-encoded.
const AUDIO_BPS = 192_000;
// Seconds the sound may run ahead of the picture.
const SOUND_LEAD_S = 2;

/**
 * @typedef {import('../media.js').Mediabunny} Mediabunny
 * @typedef {import('../../vendor/mediabunny.js').VideoSample} VideoSample
 * @typedef {import('./exportBlend.js').Yuv} Yuv
 * @typedef {import('../engine/cues.js').Cue} Cue
 */

/** @returns {Promise<void>} */
const nextTask = () => new Promise((r) => setTimeout(r, 0));

/**
 * Does a real encode of one frame succeed with this configuration? Some
 * engines say yes to isConfigSupported and then fail on the first frame.
 * @param {VideoEncoderConfig} cfg
 * @param {HTMLCanvasElement} canvas a blank canvas of the output size
 */
async function encodes(cfg, canvas) {
  try {
    if (!(await VideoEncoder.isConfigSupported(cfg)).supported) return false;
  } catch { return false; }
  let got = 0, failed = false;
  const enc = new VideoEncoder({ output: () => { got++; }, error: () => { failed = true; } });
  try {
    enc.configure(cfg);
    const frame = new VideoFrame(canvas, { timestamp: 0 });
    enc.encode(frame, { keyFrame: true });
    frame.close();
    await enc.flush();
    return got > 0 && !failed;
  } catch { return false; } finally {
    if (enc.state !== 'closed') enc.close();
  }
}

/**
 * The first encoding of the preference list that really works here. Only codecs
 * the shell reports an encoder for are asked for: asking WebKitGTK for one it
 * lacks can end the page.
 * @param {number} W @param {number} H @param {number} fps @param {number} bps
 * @param {HTMLCanvasElement} canvas a blank canvas of the output size, for the trial encode
 * @param {import('../frame/shell.js').MediaReport|null|undefined} media the shell's report, none in a browser
 * @returns {Promise<{cfg:VideoEncoderConfig, container:'mp4'|'webm'}>}
 */
export async function pickEncoding(W, H, fps, bps, canvas, media) {
  touchMedia();
  for (const { codec, container } of encodable(videoCodecs(W, H, fps, bps), media)) {
    /** @type {VideoEncoderConfig} */
    const cfg = { codec, width: W, height: H, bitrate: bps, framerate: fps, latencyMode: 'quality' };
    if (codec.startsWith('avc1')) cfg.avc = { format: 'avc' };
    if (await encodes(cfg, canvas)) return { cfg, container };
  }
  throw new Error(NO_ENCODER);
}

/**
 * mediabunny's name of a WebCodecs video codec string.
 * @param {string} codec
 * @returns {'avc'|'vp9'|'vp8'}
 */
const muxCodec = (codec) => (codec.startsWith('avc1') ? 'avc' : codec.startsWith('vp09') ? 'vp9' : 'vp8');

/**
 * Adds the source's sound to the output: its packets unchanged when the
 * container takes the codec, else re-encoded, else no sound at all.
 * @param {Mediabunny} mb
 * @param {import('../../vendor/mediabunny.js').Output} output
 * @param {import('../../vendor/mediabunny.js').OutputFormat} format the output's container
 * @param {import('../../vendor/mediabunny.js').InputAudioTrack|null} track the source's sound, null without
 * @param {() => boolean} halted true once the export stops (cancel or failure)
 * @param {import('./pacer.js').Pacer} pace holds the sound back to the picture
 * @returns {Promise<(() => Promise<void>)|null>} the pump to run once the output started
 */
async function addSound(mb, output, format, track, halted, pace) {
  if (!track) return null;
  const srcCodec = await track.getCodec();
  const plan = audioPlan(srcCodec, format instanceof mb.Mp4OutputFormat ? 'mp4' : 'webm', format.getSupportedAudioCodecs());
  if (plan.copy && srcCodec) {
    const src = new mb.EncodedAudioPacketSource(srcCodec);
    output.addAudioTrack(src);
    const decoderConfig = (await track.getDecoderConfig()) ?? undefined;
    return async () => {
      let first = true;
      for await (const packet of new mb.EncodedPacketSink(track).packets()) {
        await pace.until(packet.timestamp);
        if (halted()) return;
        await src.add(packet, first ? { decoderConfig } : undefined);
        first = false;
      }
      src.close();
    };
  }
  for (const codec of plan.encode) {
    const pump = await reencodedSound(mb, track, output, codec, AUDIO_BPS, halted, pace);
    if (pump) return pump;
  }
  console.warn('export: the sound cannot be carried over; the video stays silent');
  return null;
}

/**
 * A VideoColorSpace as the plain record a new frame takes.
 * @param {VideoColorSpace} cs
 * @returns {VideoColorSpaceInit}
 */
function spaceOf(cs) {
  return { primaries: cs.primaries, transfer: cs.transfer, matrix: cs.matrix, fullRange: cs.fullRange };
}

/**
 * Whether decoded frames like this one can go to the encoder in their own YUV form:
 * not mirrored, square pixels at the output size once turned upright, in a 4:2:0
 * layout this page can turn and blend into.
 * @param {VideoSample} sample
 * @param {number} W @param {number} H the output size
 */
function usable(sample, W, H) {
  const [w, h] = sample.rotation % 180 ? [H, W] : [W, H];
  return !sample.flip && (sample.format === 'I420' || sample.format === 'NV12')
    && sample.visibleRect.width === w && sample.visibleRect.height === h
    && sample.squarePixelWidth === w && sample.squarePixelHeight === h
    && yuvOf(sample.colorSpace, H) !== null;
}

/**
 * The subtitle pictures of one export, painted once per cue and spoken word and kept as
 * blend weights for the picture being shown.
 * @param {number} W @param {number} H
 * @param {import('../look/style.js').StyleSettings} style
 * @param {import('../engine/speakers.js').Pictures} picture how each subtitle shows its speakers
 * @returns {(c: Cue, spoken: number, yuv: Yuv) => import('./exportBlend.js').Overlay | null}
 */
function overlays(W, H, style, picture) {
  const canvas = document.createElement('canvas');
  canvas.width = W;
  canvas.height = H;
  const ctx = /** @type {CanvasRenderingContext2D} */ (canvas.getContext('2d', { willReadFrequently: true }));
  /** @type {Cue|null} */
  let cue = null;
  let word = -1;
  /** @type {import('./exportBlend.js').Overlay|null} */
  let overlay = null;
  return (c, spoken, yuv) => {
    if (c === cue && spoken === word) return overlay;
    cue = c;
    word = spoken;
    ctx.clearRect(0, 0, W, H);
    const pic = picture(c);
    const ink = drawSubs(ctx, W, H, pic.text, style, pic.word(spoken), pic.tints);
    overlay = ink && overlayIn(ctx, inkArea(ink, W, H), yuv);
    return overlay;
  };
}

/**
 * The blend weights of the subtitle picture inside `area` of the canvas, in frame coordinates.
 * @param {CanvasRenderingContext2D} ctx @param {{x:number, y:number, w:number, h:number}} area
 * @param {Yuv} yuv
 */
function overlayIn(ctx, area, yuv) {
  if (!area.w || !area.h) return null;
  const o = overlayOf(ctx.getImageData(area.x, area.y, area.w, area.h).data, area.w, area.h, yuv);
  return o && { ...o, x: o.x + area.x, y: o.y + area.y };
}

/**
 * A decoded frame turned upright and with a subtitle blended in, as a new frame in the
 * decoded frame's colours.
 * @param {VideoFrame} frame
 * @param {0|90|180|270} rotation clockwise, as the source is tagged
 * @param {import('./exportBlend.js').Overlay|null} overlay
 * @param {{buf: Uint8Array<ArrayBuffer>|null, turned: Uint8Array<ArrayBuffer>|null}} pool the buffers reused from frame to frame
 */
async function upright(frame, rotation, overlay, pool) {
  const size = frame.allocationSize();
  if (!pool.buf || pool.buf.length < size) pool.buf = new Uint8Array(size);
  const planes = await frame.copyTo(pool.buf);
  // Only frames that usable() let through come here: open, 4:2:0, with a visible area.
  const rect = /** @type {DOMRectReadOnly} */ (frame.visibleRect);
  /** @type {{buf: Uint8Array<ArrayBuffer>, format: 'I420'|'NV12', width: number, height: number, planes: import('./exportTurn.js').Plane[]}} */
  let picture = { buf: pool.buf, format: /** @type {'I420'|'NV12'} */ (frame.format), width: rect.width, height: rect.height, planes };
  if (rotation) {
    const turnedSize = rect.width * rect.height * 3 / 2;
    if (!pool.turned || pool.turned.length < turnedSize) pool.turned = new Uint8Array(turnedSize);
    picture = { buf: pool.turned, format: 'I420', ...turnPicture(pool.buf, picture, rect.width, rect.height, rotation, pool.turned) };
  }
  if (overlay) blend(picture.buf, picture, overlay);
  return new VideoFrame(picture.buf, {
    format: picture.format, codedWidth: picture.width, codedHeight: picture.height,
    timestamp: frame.timestamp, duration: frame.duration ?? undefined, layout: picture.planes,
    colorSpace: spaceOf(frame.colorSpace),
  });
}

/**
 * @typedef {import('./exportSink.js').Saved} Saved
 * @typedef {import('./exportSink.js').Sink} Sink
 */

/**
 * Renders a video file with its subtitles burned in.
 * @param {Blob} file
 * @param {readonly Cue[]} cues the list as it stands when the export starts
 * @param {readonly {w:string,s:number,e:number}[]|null} words the timeline the cues were cut from
 * @param {number} bps video bit rate
 * @param {{style: import('../look/style.js').StyleSettings, picture: import('../engine/speakers.js').Pictures,
 *   onFrame:(t:number, duration:number, cue:Cue|null) => void, halted:() => boolean,
 *   media?: import('../frame/shell.js').MediaReport|null, open:(ext:'mp4'|'webm', type:string) => Promise<Sink>}} io
 *   style: the look as it was when the export started, for every frame; picture: how each
 *   subtitle shows its speakers, in that look;
 *   onFrame: called for every frame written; halted: true stops the export (cancel);
 *   media: the shell's report of this machine's encoders, none in a browser;
 *   open: where the file goes, once its container is known
 * @returns {Promise<Saved|null>} null when cancelled
 */
export async function render(file, cues, words, bps, { style, picture, onFrame, halted: cancelled, media, open }) {
  const mb = await mediabunny();
  const input = new mb.Input({ source: new mb.BlobSource(file), formats: mb.ALL_FORMATS });
  /** @type {VideoEncoder|null} */
  let enc = null;
  let output = null;
  /** @type {Sink|null} */
  let sink = null;
  let saved = false;
  try {
    const track = await input.getPrimaryVideoTrack();
    if (!track) throw new Error('the file has no video track');
    const duration = await input.computeDuration();
    const fps = (await track.computePacketStats(120)).averagePacketRate;
    const { W, H } = outSize(await track.getDisplayWidth(), await track.getDisplayHeight());

    const canvas = document.createElement('canvas');
    canvas.width = W;
    canvas.height = H;
    const ctx = /** @type {CanvasRenderingContext2D} */ (canvas.getContext('2d', { willReadFrequently: true, alpha: false }));
    ctx.fillRect(0, 0, W, H);

    const { cfg, container } = await pickEncoding(W, H, Number.isFinite(fps) ? fps : 30, bps, canvas, media);
    const format = container === 'mp4' ? new mb.Mp4OutputFormat({ fastStart: false }) : new mb.WebMOutputFormat();
    sink = await open(container, format.mimeType);
    output = new mb.Output({ format, target: new mb.StreamTarget(sink.writable, { chunked: true, chunkSize: PIECE }) });
    const videoSrc = new mb.EncodedVideoPacketSource(muxCodec(cfg.codec));
    output.addVideoTrack(videoSrc);
    // The first failure anywhere stops both pumps; a cancel stops them too.
    /** @type {unknown} */
    let failure = null;
    /** @param {unknown} e */
    const fail = (e) => { failure ??= e; };
    const halted = () => cancelled() || failure !== null;
    const pace = pacer(SOUND_LEAD_S);
    const soundPump = await addSound(mb, output, format, await input.getPrimaryAudioTrack(), halted, pace);

    // Encoded chunks reach the muxer in output order through one chain.
    let muxed = Promise.resolve();
    let unmuxed = 0;
    const encoder = new VideoEncoder({
      output: (chunk, meta) => {
        const packet = mb.EncodedPacket.fromEncodedChunk(chunk);
        unmuxed++;
        muxed = muxed.then(() => videoSrc.add(packet, meta)).catch(fail).finally(() => { unmuxed--; });
      },
      error: fail,
    });
    enc = encoder;
    encoder.configure(cfg);
    await output.start();

    const subtitle = overlays(W, H, style, picture);
    /** @type {{buf: Uint8Array<ArrayBuffer>|null, turned: Uint8Array<ArrayBuffer>|null}} */
    const pool = { buf: null, turned: null };
    // Whether the decoded frames go to the encoder as they are, decided on the first one.
    /** @type {boolean|null} */
    let direct = null;
    /** @type {Yuv|null} */
    let yuv = null;
    /**
     * Turns one decoded sample into the frame to encode; the sample is closed by the caller.
     * @param {VideoSample} sample @param {Cue|null} cue @param {number} spoken
     */
    const frameOf = async (sample, cue, spoken) => {
      if (direct === null) {
        direct = usable(sample, W, H);
        yuv = direct ? yuvOf(sample.colorSpace, H) : null;
      }
      if (direct) {
        const frame = sample.toVideoFrame();
        const overlay = cue && yuv ? subtitle(cue, spoken, yuv) : null;
        if (!overlay && !sample.rotation) return frame;
        try {
          return await upright(frame, sample.rotation, overlay, pool);
        } finally {
          frame.close();
        }
      }
      sample.draw(ctx, 0, 0, W, H);
      const pic = cue ? picture(cue) : null;
      if (pic) drawSubs(ctx, W, H, pic.text, style, pic.word(spoken), pic.tints);
      return new VideoFrame(canvas, { timestamp: sample.microsecondTimestamp, duration: sample.microsecondDuration || undefined });
    };

    const videoPump = async () => {
      /** @type {number|null} */
      let lastKey = null;
      let lastYield = performance.now();
      for await (const sample of new mb.VideoSampleSink(track).samples()) {
        try {
          if (halted()) return;
          const t = sample.timestamp;
          const cue = cueAt(cues, t);
          const spoken = cue && style.hl !== 'off' ? spokenWord(cue, words, t) : -1;
          const frame = await frameOf(sample, cue, spoken);
          const keyFrame = keyDue(t, lastKey);
          if (keyFrame) lastKey = t;
          encoder.encode(frame, { keyFrame });
          frame.close();
          pace.reached(t);
          onFrame(t, duration, cue);
        } finally {
          sample.close();
        }
        await drained(encoder, () => encoder.encodeQueueSize, MAX_ENCODE_QUEUE);
        if (unmuxed > MAX_MUX_QUEUE) await muxed;
        if (performance.now() - lastYield > YIELD_MS) {
          await nextTask();
          lastYield = performance.now();
        }
      }
      if (halted()) return;
      await encoder.flush();
      await muxed;
      videoSrc.close();
    };

    // A picture that ends or stops lets the rest of the sound through.
    await Promise.all([videoPump().catch(fail).finally(pace.end), soundPump?.().catch(fail)]);
    if (failure) throw failure;
    if (cancelled()) return null;
    await output.finalize();
    const done = await sink.finish();
    saved = true;
    return done;
  } finally {
    if (enc && enc.state !== 'closed') enc.close();
    if (output && output.state !== 'finalized' && output.state !== 'canceled') await output.cancel().catch(() => {});
    if (sink && !saved) await sink.abort();
    input.dispose();
  }
}
