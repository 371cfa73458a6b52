// Spelling in the real shell: the cue fields are checked in the German chosen under
// "Sprache im Video", and "Rechtschreibung prüfen" flags the cue through the shell's
// Hunspell, never the name written under "Namen & Begriffe".
import { describe, it, after } from 'node:test';
import assert from 'node:assert/strict';

import { freshUser, openSession, toolPageLoaded, waitFor } from './shell.js';
import { loadVideo, seedCues } from './tool.js';
import { makeVideo } from '../fixtures/media.js';

describe('spelling in the real shell', () => {
  const user = freshUser();
  const clip = makeVideo({ w: 320, h: 180, dur: 8, fps: 25 });
  let session = null;
  after(() => session?.close());

  it('the cue fields are checked in German, and the list flags the unknown words but not a name', { timeout: 300000 }, async () => {
    session = await openSession(user.env);
    await toolPageLoaded(session);
    await loadVideo(session, clip, 'clip.mp4');
    await seedCues(session, [{ s: 0.5, e: 2, t: 'Heute schreibn wir Untertitl' }, { s: 3, e: 5, t: 'Fexlo kommt heute.' }]);
    assert.deepEqual(await session.run(`const c = document.getElementById('cues'); return [c.lang, c.spellcheck]`), ['de', true]);

    // The list's flag asks the shell's Hunspell; a name of "Namen & Begriffe" is the user's own word.
    await session.run(`const t = document.getElementById('terms'); t.value = 'Fexlo'; t.dispatchEvent(new Event('input', { bubbles: true }));
      const box = document.getElementById('spellOn'); box.checked = true; box.dispatchEvent(new Event('change', { bubbles: true }));`);
    const flagged = () => session.run(`return [...document.querySelectorAll('#cues .cue')].map((r) => r.querySelector('.csp').textContent)`);
    await waitFor(async () => (await flagged())[0] !== '', 30000, 'the misspelt cue flagged');
    assert.deepEqual(await flagged(), ['Rechtschreibung: schreibn, Untertitl', '']);
  });
});
