// The one decoding of a video's sound (by the desktop shell where it knows the file,
// else by the page itself). It starts as soon as a video is loaded and gives
// both the sound's peaks, published as they arrive, and the WAV the recognition run
// sends; a run that starts while it is under way joins it instead of decoding again.
// The finished peaks are kept per video, so the same video loaded again is drawn
// without decoding; the WAV is kept for the loaded video only.
import { setVideoFacts } from '../facts.js';
import { onVideo } from '../player.js';
import { lengthKey } from '../engine/session.js';
import { readPeaks, writePeaks } from '../store/db.js';
import { peakReducer, keptPeaks, storedPeaks, NO_SOUND_PEAKS } from './peaks.js';

/** The rate the sound is decoded at, and the peaks reduced from. */
const RATE = 16000;
/** The peaks are published at most this often while they grow, in ms. */
const PUBLISH_MS = 250;
/** How often a waiting run asks whether it was cancelled, in ms. */
const HALT_POLL_MS = 100;

/**
 * @typedef {{file: File, duration: number}} Video the loaded video and its length in seconds
 * @typedef {{file: File, sound: Promise<import('./sound.js').Sound>, wav: Promise<Blob>|null, failed: boolean}} Pass
 *   one decoding of a file's sound: the sound it ends in (rejects as the decoding did), the
 *   WAV packed from it once a run asked, and whether it has failed
 */

/** @type {Video|null} */
let loaded = null;
/** The decoding of the loaded video's sound, under way or done; null while there is none. @type {Pass|null} */
let pass = null;
/** Decodings started since the page loaded. */
let passes = 0;

/** How many times a video's sound has been decoded since the page loaded (tests and benchmarks count them). */
export function soundPasses() {
  return passes;
}

/** @param {Video} video */
const peaksKey = (video) => lengthKey(video.file.name, video.file.size, video.duration);

/**
 * Shows peaks when they still belong to the loaded video.
 * @param {Video} video
 * @param {import('./peaks.js').Peaks} peaks
 */
function publish(video, peaks) {
  if (loaded === video) setVideoFacts({ peaks });
}

/**
 * Keeps finished peaks with the video; a store that refuses only costs the next load a decoding.
 * @param {Video} video
 * @param {import('./peaks.js').Peaks} peaks
 */
function keep(video, peaks) {
  writePeaks({ key: peaksKey(video), savedAt: Date.now(), ...keptPeaks(peaks) })
    .catch((e) => console.warn('Die Tonkurve wird nicht gespeichert:', e));
}

/**
 * Decodes the sound of `video` once: peaks published as they grow and kept when done,
 * the sound for a run at the end. A newer video stops it at its next piece.
 * @param {Video} video
 * @returns {Pass}
 */
function decode(video) {
  passes++;
  const halted = () => loaded !== video;
  /** @type {ReturnType<typeof peakReducer>|null} */
  let reducer = null;
  let shown = 0;
  const tapFrom = () => {
    const own = peakReducer(RATE, undefined, video.duration);
    reducer = own;
    return (/** @type {Float32Array} */ samples) => {
      own.add(samples);
      const now = performance.now();
      if (now - shown < PUBLISH_MS) return;
      shown = now;
      publish(video, own.peaks(false));
    };
  };
  const sound = (async () => {
    // The sound extraction and the media library behind it load with the first video, not with the page.
    const [{ decodeAudio, NO_SOUND }, { shellSound }] = await Promise.all([import('./audio.js'), import('./shellSound.js')]);
    let decoded;
    try {
      // The shell decodes a file it was handed natively; the page's own decoding is the browsers'.
      decoded = (await shellSound(video.file, halted, tapFrom())) ?? (await decodeAudio(video.file, halted, undefined, tapFrom));
    } catch (e) {
      if (e instanceof Error && e.message === NO_SOUND && !halted()) {
        publish(video, NO_SOUND_PEAKS);
        keep(video, NO_SOUND_PEAKS);
      }
      throw e;
    }
    // A newer video took over: what was decoded is cut short and nobody waits for it.
    if (halted()) throw new Error('another video was loaded');
    // Set by the decoding's tap, which the checker cannot follow.
    const last = /** @type {ReturnType<typeof peakReducer>|null} */ (reducer);
    if (last) {
      last.end();
      const peaks = last.peaks(true);
      publish(video, peaks);
      keep(video, peaks);
    }
    return decoded;
  })();
  /** @type {Pass} */
  const made = { file: video.file, sound, wav: null, failed: false };
  // The run that waits for it reports the failure; the peaks stay unknown.
  sound.catch(() => { made.failed = true; });
  return made;
}

/**
 * The WAV of a decoding, packed once when the first run asks for it: a video recognised
 * on this computer, or only looked at, never holds one.
 * @param {Pass} made
 * @returns {Promise<Blob>}
 */
function wavOf(made) {
  made.wav ??= Promise.all([made.sound, import('./wav.js')]).then(([sound, { wav }]) => wav(sound));
  return made.wav;
}

/**
 * Resolves as `promise` does, or with null once `halted` says so.
 * @template T
 * @param {Promise<T>} promise
 * @param {() => boolean} halted
 * @returns {Promise<T|null>}
 */
function unlessHalted(promise, halted) {
  return new Promise((resolve, reject) => {
    const timer = setInterval(() => {
      if (halted()) resolve(null);
    }, HALT_POLL_MS);
    promise.then(resolve, reject).finally(() => clearInterval(timer));
  });
}

/**
 * The WAV of the loaded video's sound for the speech service: from the decoding under
 * way or done, else from one started now (also after one that failed, so the run reports
 * its own reason). Null when `halted` says so before it is there.
 * @param {File} file the loaded video
 * @param {() => boolean} halted
 * @returns {Promise<Blob|null>}
 */
export async function soundFor(file, halted) {
  if (loaded?.file !== file) loaded = { file, duration: 0 };
  if (pass?.file !== file || pass.failed) pass = decode(loaded);
  return unlessHalted(wavOf(pass), halted);
}

/**
 * After a video has loaded: its kept peaks when there are, else its sound decoded now.
 * @param {File} file
 * @param {number} duration
 */
async function onLoaded(file, duration) {
  const video = { file, duration };
  loaded = video;
  pass = null;
  setVideoFacts({ peaks: null });
  /** @type {unknown} */
  let stored;
  try {
    stored = await readPeaks(peaksKey(video));
  } catch (e) {
    console.warn('Die gespeicherte Tonkurve ist nicht lesbar:', e);
  }
  // A newer video, or a run that has started the decoding meanwhile, goes first.
  if (loaded !== video || pass) return;
  const peaks = storedPeaks(stored);
  if (peaks) publish(video, peaks);
  else pass = decode(video);
}

/** Decodes the sound of every loaded video, or brings back its kept peaks. */
export function bindSoundJob() {
  onVideo((file, duration) => { onLoaded(file, duration); });
}
