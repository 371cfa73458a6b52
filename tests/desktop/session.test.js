// The session in the real shell (WebKitGTK): a correction saved in the web view's IndexedDB
// survives the death of the web process; loading the same video brings the cues back.
import { describe, it, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';

import { freshUser, openSession, toolPageLoaded, waitFor } from './shell.js';
import { makeVideo } from '../fixtures/media.js';

const RESTORED = 'Untertitel von vorhin wiederhergestellt.';

/**
 * The processes started, directly or not, by process `root`, whose name begins with `name`.
 * @returns {number[]} their process ids
 */
function processesBelow(root, name) {
  const rows = execFileSync('ps', ['-e', '-o', 'pid=,ppid=,comm='], { encoding: 'utf8' })
    .trim().split('\n').map((line) => line.trim().split(/\s+/));
  const below = new Set([root]);
  for (let grew = true; grew;) {
    grew = false;
    for (const [pid, ppid] of rows) {
      if (below.has(Number(ppid)) && !below.has(Number(pid))) {
        below.add(Number(pid));
        grew = true;
      }
    }
  }
  return rows.filter(([pid, , comm]) => below.has(Number(pid)) && comm.startsWith(name)).map(([pid]) => Number(pid));
}

/** Whether a process is still there. */
function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

/** Hands a video to the drop zone's input, as the file chooser would, and waits until it is on the stage. */
async function loadVideo(session, file, name) {
  await session.runAsync(`const [b64, name, done] = arguments;
    const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
    const dt = new DataTransfer();
    dt.items.add(new File([bytes], name, { type: 'video/mp4' }));
    const input = document.querySelector('#drop input[type=file]');
    input.files = dt.files;
    input.dispatchEvent(new Event('change', { bubbles: true }));
    done(null);`, readFileSync(file).toString('base64'), name);
  await waitFor(() => session.run(`return document.getElementById('vinfo').textContent.startsWith(arguments[0] + ' · ')`, name),
    60000, 'the video on the stage');
}

/** The cue texts the list shows. */
const cueTexts = async (session) =>
  JSON.parse(await session.run(`return JSON.stringify([...document.querySelectorAll('#cues .tx')].map((x) => x.value))`));

describe('the session in the real shell', () => {
  const user = freshUser();
  const clip = makeVideo({ w: 320, h: 180, dur: 4 });
  let session = null;
  after(() => session?.close());

  it('brings the cues back after the web process was killed', { timeout: 300000 }, async () => {
    session = await openSession(user.env);
    await toolPageLoaded(session);
    await loadVideo(session, clip, 'clip.mp4');
    // A subtitle added and typed by hand, through the list as a user does it.
    await session.run(`document.getElementById('addCue').click();
      const field = document.activeElement;
      field.value = 'Vor dem Absturz';
      field.dispatchEvent(new InputEvent('input', { bubbles: true }));
      field.blur();`);
    await waitFor(() => session.runAsync(`const done = arguments[0];
      const req = indexedDB.open('vexlo-subtitle');
      req.onerror = () => done(false);
      req.onsuccess = () => {
        const get = req.result.transaction('sessions').objectStore('sessions').getAll();
        get.onsuccess = () => done(get.result.some((r) => r.cues.some((c) => c.t === 'Vor dem Absturz')));
        get.onerror = () => done(false);
      };`), 20000, 'the saved session');

    const [app] = processesBelow(session.driverPid, 'vexlo-subtitle');
    const [web] = processesBelow(session.driverPid, 'WebKitWebProces');
    assert.ok(app && web, 'the app and its web process are running');
    process.kill(web, 'SIGKILL');
    await waitFor(() => !alive(web), 10000, 'the web process to end');
    // The driver gives up a session whose page crashed: end it, and the app, and open the
    // page again in a new one over the same user data.
    await session.close().catch(() => {});
    session = null;
    await waitFor(() => !alive(app), 10000, 'the app to end').catch(() => process.kill(app, 'SIGKILL'));

    session = await openSession(user.env);
    await toolPageLoaded(session);
    assert.deepEqual(await cueTexts(session), []);
    await loadVideo(session, clip, 'clip.mp4');
    await waitFor(() => session.run(`return document.getElementById('msg').textContent === arguments[0]`, RESTORED),
      20000, 'the restored session');
    // The list follows on the next animation frame; a window that has only just opened may take a while to draw one.
    await waitFor(async () => (await cueTexts(session)).join() === 'Vor dem Absturz', 60000, 'the cue in the list');
    assert.equal(await session.run(`return document.getElementById('msg').className`), 'msg ok');
  });
});
