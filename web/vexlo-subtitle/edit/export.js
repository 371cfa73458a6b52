// Burned-in video export. The source is demuxed and decoded frame by frame,
// each frame is drawn with the subtitle of its own time by the preview's
// painter, and the result is encoded with WebCodecs and muxed with mediabunny.
// Nothing plays in real time, so no frame is dropped and the sound is the
// source's own packets.
import { S } from '../state.js';
import { $ } from '../dom.js';
import { say } from '../frame/status.js';
import { fmtT } from '../frame/time.js';
import { segVal } from '../frame/seg.js';
import { download } from '../frame/download.js';
import { shellInfo } from '../frame/shell.js';
import { drawSubs, paint } from '../look/paint.js';
import { ST, loadFonts } from '../look/style.js';
import { cueAt } from '../engine/cues.js';
import { base } from '../engine/srt.js';
import { markActive, updateBtns } from './list.js';
import { reencodedSound } from './soundPipe.js';
import {
  outSize, bitRate, linkText, exportName, videoCodecs, encodable, noEncoderText, audioPlan, keyDue, Q_HINTS,
} from './exportPlan.js';

const MSG_NO_ENCODER = 'Dieser Browser kann keine Videos exportieren. Bitte Chrome oder Safari nutzen.';
const MSG_RUNNING = 'Export läuft. Bitte das Fenster geöffnet lassen.';
const MSG_DONE = 'Fertig. Das Video mit Untertiteln ist gespeichert.';
const MSG_FAILED = 'Export fehlgeschlagen. Bitte noch einmal versuchen.';
const MSG_CANCELLED = 'Abgebrochen.';
const MSG_WAIT_RUN = 'Bitte warten, bis die Erkennung fertig ist.';

// Frames waiting in the encoder before decoding pauses: keeps memory flat at 4K.
const MAX_ENCODE_QUEUE = 4;
// Longest stretch of work between two returns to the event loop, in ms, so
// the progress box repaints and "Abbrechen" is heard.
const YIELD_MS = 40;
// Sound bit rate when the source's sound has to be re-encoded.
const AUDIO_BPS = 192_000;

/** Raised when the engine has no usable video encoder. */
const NO_ENCODER = 'no-encoder';

/** @type {Promise<any>|null} */
let mbLoad = null;
let mediaTouched = false;
/** @type {string|null} object URL behind the current result link */
let resultUrl = null;

/** The demux/mux library, loaded on first use so the page starts without it. */
function mediabunny() {
  mbLoad ??= import('../../vendor/mediabunny.js').catch((e) => { mbLoad = null; throw e; });
  return mbLoad;
}

/**
 * WebKitGTK's web process dies when the first VideoEncoder comes up before
 * GStreamer's media stack has been touched; asking for a type does that.
 */
function touchMedia() {
  if (mediaTouched) return;
  mediaTouched = true;
  try {
    document.createElement('video').canPlayType('video/mp4; codecs="avc1.640028"');
    globalThis.MediaSource?.isTypeSupported?.('video/mp4; codecs="avc1.640028"');
  } catch { /* only the side effect matters */ }
}

const hasEncoder = () => typeof VideoEncoder === 'function' && typeof VideoFrame === 'function';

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
 * The first encoding of the preference list that really works here. Only
 * codecs the shell reports an encoder for are asked for: asking WebKitGTK for
 * one it lacks can end the page.
 * @returns {Promise<{cfg:VideoEncoderConfig, container:'mp4'|'webm'}>}
 */
async function pickEncoding(W, H, fps, bps, canvas) {
  touchMedia();
  for (const { codec, container } of encodable(videoCodecs(W, H, fps, bps), shellInfo()?.media)) {
    /** @type {VideoEncoderConfig} */
    const cfg = { codec, width: W, height: H, bitrate: bps, framerate: fps, latencyMode: 'quality' };
    if (codec.startsWith('avc1')) cfg.avc = { format: 'avc' };
    if (await encodes(cfg, canvas)) return { cfg, container };
  }
  throw new Error(NO_ENCODER);
}

const muxCodec = (codec) => (codec.startsWith('avc1') ? 'avc' : codec.startsWith('vp09') ? 'vp9' : 'vp8');

/**
 * Adds the source's sound to the output: its packets unchanged when the
 * container takes the codec, else re-encoded, else no sound at all.
 * @returns {Promise<(() => Promise<void>)|null>} the pump to run once the output started
 */
async function addSound(mb, output, format, track, halted) {
  if (!track) return null;
  const plan = audioPlan(await track.getCodec(), format.getSupportedAudioCodecs());
  if (plan.copy) {
    const src = new mb.EncodedAudioPacketSource(await track.getCodec());
    output.addAudioTrack(src);
    const decoderConfig = await track.getDecoderConfig();
    return async () => {
      let first = true;
      for await (const packet of new mb.EncodedPacketSink(track).packets()) {
        if (halted()) return;
        await src.add(packet, first ? { decoderConfig } : undefined);
        first = false;
      }
      src.close();
    };
  }
  for (const codec of plan.encode) {
    const pump = await reencodedSound(mb, track, output, codec, AUDIO_BPS, halted);
    if (pump) return pump;
  }
  console.warn('export: the sound cannot be carried over; the video stays silent');
  return null;
}

/**
 * Renders the loaded file with its subtitles burned in.
 * @param {File} file
 * @param {Array<{s:number,e:number,t:string}>} cues
 * @param {number} bps video bit rate
 * @param {(t:number, duration:number, cue:{t:string}|null) => void} onFrame
 * @returns {Promise<{blob:Blob, ext:string}|null>} null when cancelled
 */
async function render(file, cues, bps, onFrame) {
  const mb = await mediabunny();
  const input = new mb.Input({ source: new mb.BlobSource(file), formats: mb.ALL_FORMATS });
  /** @type {VideoEncoder|null} */
  let enc = null;
  let output = null;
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

    const { cfg, container } = await pickEncoding(W, H, Number.isFinite(fps) ? fps : 30, bps, canvas);
    const format = container === 'mp4' ? new mb.Mp4OutputFormat({ fastStart: 'in-memory' }) : new mb.WebMOutputFormat();
    output = new mb.Output({ format, target: new mb.BufferTarget() });
    const videoSrc = new mb.EncodedVideoPacketSource(muxCodec(cfg.codec));
    output.addVideoTrack(videoSrc);
    // The first failure anywhere stops both pumps; a cancel stops them too.
    /** @type {any} */
    let failure = null;
    const fail = (e) => { failure ??= e; };
    const halted = () => S.cancelReq || failure !== null;
    const soundPump = await addSound(mb, output, format, await input.getPrimaryAudioTrack(), halted);

    // Encoded chunks reach the muxer in output order through one chain.
    let muxed = Promise.resolve();
    enc = new VideoEncoder({
      output: (chunk, meta) => {
        const packet = mb.EncodedPacket.fromEncodedChunk(chunk);
        muxed = muxed.then(() => videoSrc.add(packet, meta)).catch(fail);
      },
      error: fail,
    });
    enc.configure(cfg);
    await output.start();

    const videoPump = async () => {
      let lastKey = null;
      let lastYield = performance.now();
      for await (const sample of new mb.VideoSampleSink(track).samples()) {
        try {
          if (halted()) return;
          const t = sample.timestamp;
          sample.draw(ctx, 0, 0, W, H);
          const cue = cueAt(cues, t);
          if (cue) drawSubs(ctx, W, H, cue.t);
          const frame = new VideoFrame(canvas, { timestamp: sample.microsecondTimestamp, duration: sample.microsecondDuration || undefined });
          const keyFrame = keyDue(t, lastKey);
          if (keyFrame) lastKey = t;
          enc.encode(frame, { keyFrame });
          frame.close();
          onFrame(t, duration, cue);
        } finally {
          sample.close();
        }
        while (enc.encodeQueueSize > MAX_ENCODE_QUEUE && !halted()) await nextTask();
        if (performance.now() - lastYield > YIELD_MS) {
          await nextTask();
          lastYield = performance.now();
        }
      }
      if (halted()) return;
      await enc.flush();
      await muxed;
      videoSrc.close();
    };

    await Promise.all([videoPump().catch(fail), soundPump?.().catch(fail)]);
    if (failure) throw failure;
    if (S.cancelReq) return null;
    await output.finalize();
    const buf = /** @type {ArrayBuffer} */ (output.target.buffer);
    return { blob: new Blob([buf], { type: format.mimeType }), ext: container };
  } finally {
    if (enc && enc.state !== 'closed') enc.close();
    if (output && output.state !== 'finalized' && output.state !== 'canceled') await output.cancel().catch(() => {});
    input.dispose();
  }
}

/** Progress box, overlay mirror and list mark for the frame being written. */
function showFrame() {
  const ov = /** @type {HTMLCanvasElement} */ ($('ov'));
  const octx = ov?.getContext('2d');
  /** @type {any} */
  let shown;
  return (t, duration, cue) => {
    const share = duration > 0 ? Math.min(1, t / duration) : 0;
    $('pbar').style.width = (share * 100).toFixed(2) + '%';
    $('ptxt').textContent = 'Exportiert · ' + fmtT(t) + ' / ' + fmtT(duration);
    if (cue === shown) return;
    shown = cue;
    if (octx) {
      octx.clearRect(0, 0, ov.width, ov.height);
      if (cue) drawSubs(octx, ov.width, ov.height, cue.t);
    }
    markActive(cue);
  };
}

/** Empties the result area and frees the file behind its link. */
function clearResults() {
  $('results').replaceChildren();
  if (resultUrl) URL.revokeObjectURL(resultUrl);
  resultUrl = null;
}

/** Offers the finished file as a link and hands it to the download facility. */
function deliver(blob, ext) {
  const name = exportName(base(), ext);
  resultUrl = URL.createObjectURL(blob);
  const a = document.createElement('a');
  a.className = 'btn';
  a.href = resultUrl;
  a.download = name;
  a.textContent = linkText(blob.size);
  $('results').append(a);
  download(blob, name);
  say(MSG_DONE, 'ok');
}

function enterBusy() {
  S.busy = true;
  S.cancelReq = false;
  /** @type {HTMLButtonElement} */ ($('exp')).disabled = true;
  /** @type {HTMLButtonElement} */ ($('go')).disabled = true;
  const vid = /** @type {HTMLVideoElement} */ ($('vid'));
  if (vid && !vid.paused) vid.pause();
  $('pbar').style.width = '0';
  $('ptxt').textContent = '';
  $('pbox').hidden = false;
  clearResults();
  say(MSG_RUNNING);
}

function leaveBusy() {
  S.busy = false;
  $('pbox').hidden = true;
  $('pbar').style.width = '0';
  const play = $('play');
  if (play) play.textContent = '▶︎ Abspielen';
  /** @type {HTMLButtonElement} */ ($('go')).disabled = false;
  updateBtns();
  paint();
}

/**
 * The export button's handler: renders the loaded video with its subtitles,
 * offers the file as a link and downloads it.
 */
export async function exportVideo() {
  if (!S.file || !S.cues.length || S.busy) return;
  if (S.running) { say(MSG_WAIT_RUN, 'err'); return; }
  if (!hasEncoder()) { say(MSG_NO_ENCODER, 'err'); return; }
  const missing = noEncoderText(shellInfo()?.media);
  if (missing) { say(missing, 'err'); return; }
  enterBusy();
  try {
    if (ST.font === 'benzin') await loadFonts();
    const out = await render(S.file, S.cues, bitRate(segVal('qual')), showFrame());
    if (out) deliver(out.blob, out.ext);
    else say(MSG_CANCELLED);
  } catch (e) {
    console.error('export failed', e);
    say(e instanceof Error && e.message === NO_ENCODER ? MSG_NO_ENCODER : MSG_FAILED, 'err');
  } finally {
    leaveBusy();
  }
}

/** Wires the quality switch, the export button and its cancel button. */
export function initExport() {
  $('qual')?.addEventListener('change', () => {
    $('qHint').textContent = Q_HINTS[segVal('qual')] ?? '';
  });
  $('exp')?.addEventListener('click', exportVideo);
  $('pcancel')?.addEventListener('click', () => { S.cancelReq = true; });
}
