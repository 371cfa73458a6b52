// The page's access to the engine's media stack: the demux/mux library, loaded on
// first use so the page starts without it, and the one-time wake-up WebKitGTK needs.

/** @typedef {typeof import('../vendor/mediabunny.js')} Mediabunny */

/** @type {Promise<Mediabunny>|null} */
let mbLoad = null;
let touched = false;

/**
 * The mediabunny module (demuxing, decoding through WebCodecs, muxing).
 * @returns {Promise<Mediabunny>}
 */
export function mediabunny() {
  mbLoad ??= import('../vendor/mediabunny.js').catch((e) => { mbLoad = null; throw e; });
  return mbLoad;
}

/**
 * WebKitGTK's web process dies when the first WebCodecs coder comes up before
 * GStreamer's media stack has been touched; asking for a type does that.
 */
export function touchMedia() {
  if (touched) return;
  touched = true;
  try {
    document.createElement('video').canPlayType('video/mp4; codecs="avc1.640028"');
    globalThis.MediaSource?.isTypeSupported?.('video/mp4; codecs="avc1.640028"');
  } catch { /* only the side effect matters */ }
}

/** How often an engine without the coders' dequeue event is asked again, in ms. */
const POLL_MS = 10;

/**
 * Resolves once a WebCodecs coder holds at most `max` items in its queue (or has
 * stopped); null when it already does, so a caller only waits when it must.
 * @param {VideoEncoder|AudioDecoder|VideoDecoder} coder
 * @param {() => number} queued the coder's queue size (encodeQueueSize or decodeQueueSize)
 * @param {number} max
 * @returns {Promise<void>|null}
 */
export function drained(coder, queued, max) {
  if (queued() <= max) return null;
  return new Promise((resolve) => {
    const check = () => {
      if (queued() > max && coder.state === 'configured') return;
      clearInterval(timer);
      coder.removeEventListener?.('dequeue', check);
      resolve();
    };
    const timer = setInterval(check, POLL_MS);
    coder.addEventListener?.('dequeue', check);
  });
}
