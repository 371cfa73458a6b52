// The sound decoded by the desktop shell, for a video file the user handed to it: the
// shell decodes it natively in its media process (16 kHz mono float) and the page reads
// the samples through the app's own address, feeding them to the same spool and tap as
// its own decoding does, so the peaks and the WAV come from the shell's samples. In a
// browser, or for a file the shell does not know, the page decodes by itself.
import { shellInfo } from '../frame/shell.js';
import { soundSpool } from './sound.js';

/** The shell's answer when it does not know the file (not handed over through it). */
const UNKNOWN_SOURCE = 'unbekannte Quelle';
/** How often the shell is asked how far it got, in ms. */
const POLL_MS = 100;
/** Shown when the samples the shell made cannot be read. */
const UNREAD = 'Der Ton wurde gelesen, kam aber nicht in der Seite an. Bitte das Video noch einmal wählen.';

/** @typedef {import('./sound.js').Sound} Sound */
/** @typedef {(samples: Float32Array) => void} Tap */

/** @param {number} ms @returns {Promise<void>} */
const pause = (ms) => new Promise((r) => setTimeout(r, ms));

/**
 * An error whose text is the shell's, for the user as it stands.
 * @param {string} text
 */
function soundError(text) {
  const e = new Error(text);
  e.name = 'SoundError';
  return e;
}

/**
 * The samples at `url`, raw float32, handed to the spool and the tap as they arrive.
 * @param {string} url @param {Tap} tap @param {() => boolean} halted
 * @returns {Promise<Sound>}
 */
async function readSamples(url, tap, halted) {
  const spool = soundSpool();
  const response = await fetch(url);
  if (!response.ok || !response.body) throw soundError(UNREAD);
  const reader = response.body.getReader();
  let rest = new Uint8Array(0);
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    if (halted()) {
      await reader.cancel();
      break;
    }
    let bytes = value;
    if (rest.length) {
      bytes = new Uint8Array(rest.length + value.length);
      bytes.set(rest);
      bytes.set(value, rest.length);
    }
    const whole = bytes.length - (bytes.length % 4);
    // A copy: the pieces of a stream need not start on a float's border.
    const samples = new Float32Array(bytes.slice(0, whole).buffer);
    rest = bytes.slice(whole);
    spool.add(samples);
    tap(samples);
  }
  if (rest.length && !halted()) throw soundError(UNREAD);
  return spool.done();
}

/**
 * The sound of `file` decoded by the shell, or undefined where the shell cannot do it
 * (no shell, an older one, or a file it was not handed). Rejects with the shell's text
 * when the decoding fails ("Dieses Video hat keine Tonspur." for a video without sound).
 * @param {Blob} file
 * @param {() => boolean} halted stops early (the result is then incomplete)
 * @param {Tap} tap sees every sample in time order
 * @returns {Promise<Sound|undefined>}
 */
export async function shellSound(file, halted, tap) {
  const bridge = globalThis.__shellBridge;
  if (!bridge || !shellInfo()?.soundDecode || !(file instanceof File)) return undefined;
  let id;
  try {
    ({ id } = /** @type {{id: string}} */ (await bridge.invoke('sound_decode', {
      file: { name: file.name, size: file.size, modified: file.lastModified },
    })));
  } catch (e) {
    if (String(e) === UNKNOWN_SOURCE) return undefined;
    throw soundError(String(e));
  }
  for (;;) {
    if (halted()) {
      await bridge.invoke('sound_cancel', { id }).catch(() => {});
      return soundSpool().done();
    }
    const s = /** @type {{state: string, url?: string, error?: string}} */ (await bridge.invoke('sound_status', { id }));
    if (s.state === 'done' && s.url) return readSamples(s.url, tap, halted);
    if (s.state === 'failed') throw soundError(s.error || UNREAD);
    if (s.state === 'cancelled') return soundSpool().done();
    await pause(POLL_MS);
  }
}
