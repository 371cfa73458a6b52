// The page's access to the engine's media stack: the demux/mux library, loaded on
// first use so the page starts without it, and the one-time wake-up WebKitGTK needs.

/** @type {Promise<any>|null} */
let mbLoad = null;
let touched = false;

/** The mediabunny module (demuxing, decoding through WebCodecs, muxing). */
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
