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

  /** Chooses the video, extracts its sound in the page and returns the length or the error. */
  async function extract(file) {
    await session.run(`document.getElementById('vinfo').textContent = ''`);
    await session.chooseFile('#drop input[type=file]', file);
    await waitFor(() => session.run(`return document.getElementById('vinfo').textContent.includes(' · ')`), 60000, 'the video');
    // Started here and read back by polling, so no single WebDriver call waits for the work.
    await session.run(`window.__sound = null;
      Promise.all([import('/vexlo-subtitle/state.js'), import('/vexlo-subtitle/speech/audio.js'), import('/vexlo-subtitle/speech/wav.js')])
        .then(async ([{ S }, { decodeAudio }, { wav }]) => {
          const sound = await decodeAudio(S.file);
          return { length: sound.length, bytes: (await wav(sound)).size };
        })
        .then((r) => { window.__sound = r; }, (e) => { window.__sound = { error: String(e && e.message || e) }; });
      return null;`);
    return waitFor(() => session.run('return window.__sound'), 120000, 'the sound');
  }

  it('gives 16 kHz mono of the video’s length, packed as WAV', async () => {
    const speech = spokenVideo(['Hallo', 'und', 'willkommen', 'bei', 'Vexlo.']);
    const r = await extract(speech.file);
    assert.equal(r.error, undefined);
    // Within 50 ms: WebKit's own decoding ends up to a few AAC frames early.
    assert.ok(Math.abs(r.length - speech.dur * 16000) <= 800, `${r.length} samples for ${speech.dur} s`);
    assert.equal(r.bytes, 44 + 2 * r.length);
  });

  it('says so for a video without sound', async () => {
    assert.deepEqual(await extract(makeVideo({ dur: 2 })), { error: 'Dieses Video hat keine Tonspur.' });
  });
});
