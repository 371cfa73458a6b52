// Spelling in the real shell: the cue fields are checked in the German chosen under
// "Sprache im Video", and "Rechtschreibung prüfen" flags the cue through the shell's
// Hunspell, never the name written under "Namen & Begriffe".
import { describe, it, after } from 'node:test';
import assert from 'node:assert/strict';

import { freshUser, mainWindow, openSession, screenshot, toolPageLoaded, waitFor, x } from './shell.js';
import { loadVideo, seedCues } from './tool.js';
import { makeVideo } from '../fixtures/media.js';

/**
 * Pixels of WebKit's misspelling mark (a dark red dotted line under a word) inside a page
 * rectangle, found on the screen below the window's client area.
 * @param {Buffer} ppm @param {{x: number, y: number}} origin @param {number[]} rect x, y, w, h in page pixels
 */
function markPixels(ppm, origin, [rx, ry, rw, rh]) {
  const header = ppm.toString('latin1', 0, 64).match(/^P6\s+(\d+)\s+(\d+)\s+255\s/);
  if (!header) throw new Error('the screenshot is not a P6 image');
  const width = Number(header[1]);
  let count = 0;
  for (let y = Math.round(origin.y + ry); y < origin.y + ry + rh; y++) {
    for (let px = Math.round(origin.x + rx); px < origin.x + rx + rw; px++) {
      const at = header[0].length + (y * width + px) * 3;
      const [r, g, b] = ppm.subarray(at, at + 3);
      if (r >= 60 && r > g + 40 && r > b + 40) count++;
    }
  }
  return count;
}

/** Where the window's client area starts on the screen. */
async function clientOrigin() {
  const geometry = x('xdotool', 'getwindowgeometry', '--shell', await mainWindow());
  return { x: Number(/X=(\d+)/.exec(geometry)?.[1]), y: Number(/Y=(\d+)/.exec(geometry)?.[1]) };
}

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

  it("WebKit's own checker marks a misspelt German word as it is typed, and leaves correct German alone", { timeout: 300000 }, async () => {
    await seedCues(session, [{ s: 0.5, e: 2, t: '' }, { s: 3, e: 5, t: '' }]);
    const fields = ['#cues .cue:nth-child(1) .tx', '#cues .cue:nth-child(2) .tx'];
    // Typed by the keys, as a user writes: WebKit checks what is typed, not a value set by a script.
    await session.type(fields[0], 'Heute schreiben wir Untertitel ');
    await session.type(fields[1], 'Heute schreibn wir Untertitl ');
    const rects = await session.run(`return arguments[0].map((sel) => {
      const b = document.querySelector(sel).getBoundingClientRect();
      return [b.x, b.y, b.width, b.height];
    })`, fields);
    const origin = await clientOrigin();
    // English or no checking would mark the correct German line too.
    const marks = await waitFor(() => {
      const shot = screenshot();
      const found = rects.map((r) => markPixels(shot, origin, r));
      return found[1] > 40 ? found : null;
    }, 30000, 'the misspelt words marked');
    assert.ok(marks[0] < 5, `the correct German line is left alone (${marks[0]} marked pixels)`);
  });
});
