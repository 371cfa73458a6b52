// Sound extraction inside the real shell (WebKitGTK): the page survives it, the
// sound has the video's length at 16 kHz, and a video without sound says so.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';

import { freshUser, openSession, toolPageLoaded, waitFor } from './shell.js';
import { makeVideo, spokenVideo } from '../fixtures/media.js';

describe('sound extraction in the real shell', () => {
  let session;
  before(async () => {
    session = await openSession(freshUser().env);
    await toolPageLoaded(session);
  });
  after(() => session?.close());

  /**
   * Chooses the video, extracts its sound in the page and returns the length, the
   * WAV's size and how closely the sound matches the engine's whole-file decoding,
   * or the error.
   */
  async function extract(file) {
    await session.run(`document.getElementById('vinfo').textContent = ''`);
    await session.chooseFile('#drop input[type=file]', file);
    await waitFor(() => session.run(`return document.getElementById('vinfo').textContent.includes(' · ')`), 60000, 'the video');
    // Started here and read back by polling, so no single WebDriver call waits for the work.
    await session.run(`window.__sound = null;
      Promise.all([import('/vexlo-subtitle/state.js'), import('/vexlo-subtitle/speech/audio.js'),
        import('/vexlo-subtitle/speech/wav.js'), import('/vexlo-subtitle/speech/sound.js')])
        .then(async ([{ S }, { decodeAudio }, { wav }, { soundParts }]) => {
          const all = async (sound) => {
            const out = new Float32Array(sound.length);
            let at = 0;
            for await (const part of soundParts(sound)) { out.set(part, at); at += part.length; }
            return out;
          };
          // Pieces of one second, so that the sound crosses several piece borders.
          const sound = await decodeAudio(S.file, () => false, 1);
          const bytes = (await wav(sound)).size;
          const pieces = await all(sound);
          const { OfflineAudioContext } = window;
          window.OfflineAudioContext = undefined;
          const whole = await all(await decodeAudio(S.file));
          window.OfflineAudioContext = OfflineAudioContext;
          let ab = 0, aa = 0, bb = 0;
          for (let i = 0; i < Math.min(pieces.length, whole.length); i++) {
            ab += pieces[i] * whole[i]; aa += pieces[i] ** 2; bb += whole[i] ** 2;
          }
          return { length: sound.length, bytes, whole: whole.length, corr: ab / Math.sqrt(aa * bb) };
        })
        .then((r) => { window.__sound = r; }, (e) => { window.__sound = { error: String(e && e.message || e) }; });
      return null;`);
    return waitFor(() => session.run('return window.__sound'), 120000, 'the sound');
  }

  it('gives 16 kHz mono of the video’s length, packed as WAV, the same sound the whole-file decoding gives', async () => {
    const speech = spokenVideo(['Hallo', 'und', 'willkommen', 'bei', 'Vexlo.']);
    const r = await extract(speech.file);
    assert.equal(r.error, undefined);
    // Within 50 ms: WebKit's own decoding of the whole file ends up to a few AAC frames early.
    assert.ok(Math.abs(r.length - speech.dur * 16000) <= 800, `${r.length} samples for ${speech.dur} s`);
    assert.ok(Math.abs(r.length - r.whole) <= 800, `${r.length} samples in pieces, ${r.whole} whole`);
    assert.ok(r.corr >= 0.99, `correlation ${r.corr}`);
    assert.equal(r.bytes, 44 + 2 * r.length);
  });

  it('says so for a video without sound', async () => {
    assert.deepEqual(await extract(makeVideo({ dur: 2 })), { error: 'Dieses Video hat keine Tonspur.' });
  });
});
