// The main buttons' sparkle in the real shell rests while no one can see it: with the
// window not focused (another window has the focus) or minimised, the page draws no
// spark frame; it draws again as soon as the window has the focus back.
import { describe, it, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { setTimeout as sleep } from 'node:timers/promises';

import { freshUser, killAll, mainWindow, openSession, toolPageLoaded, waitFor, x } from './shell.js';

/** Counts the frames the sparkle canvases draw (each frame starts by clearing its canvas). */
const COUNT_FRAMES = `const clear = CanvasRenderingContext2D.prototype.clearRect;
  window.__sparkFrames = 0;
  CanvasRenderingContext2D.prototype.clearRect = function (...a) {
    if (this.canvas.classList.contains('fx')) window.__sparkFrames++;
    return clear.apply(this, a);
  };`;

describe('the sparkle in the real shell', () => {
  const user = freshUser();
  let session = null;
  /** @type {import('node:child_process').ChildProcess|null} */
  let other = null;
  after(async () => {
    if (other?.pid) killAll([other.pid]);
    await session?.close();
  });

  /** Frames drawn over `ms`. */
  const framesOver = async (ms) => {
    await session.run('window.__sparkFrames = 0');
    await sleep(ms);
    return session.run('return window.__sparkFrames');
  };
  const drawsAgain = () => waitFor(() => session.run('return window.__sparkFrames > 0'), 10000, 'the sparkle to draw again');
  const focused = () => session.run('return document.hasFocus()');

  it('draws no frame while another window has the focus or the window is minimised, and draws again once it is focused', { timeout: 180000 }, async () => {
    session = await openSession(user.env);
    await toolPageLoaded(session);
    const window = await mainWindow();
    await session.run(COUNT_FRAMES);
    // Both buttons lie below the first screen of the page; out of the view they never draw.
    await session.run(`document.getElementById('go').scrollIntoView({ block: 'center' })`);
    x('xdotool', 'windowactivate', '--sync', window);
    await drawsAgain();
    const running = await framesOver(1000);
    assert.ok(running >= 20, `focused: the two canvases draw (${running} frames in a second)`);

    // Another window takes the focus (the window manager gives it to a new window).
    other = spawn('xmessage', ['-geometry', '240x80+20+20', 'Ein anderes Fenster'], { stdio: 'ignore' });
    await waitFor(async () => !(await focused()), 10000, 'the app window to lose the focus');
    assert.equal(await framesOver(3000), 0, 'not focused: no sparkle frame in 3 s');

    x('xdotool', 'windowactivate', '--sync', window);
    await drawsAgain();

    x('xdotool', 'windowminimize', '--sync', window);
    await waitFor(() => session.run(`return document.visibilityState === 'hidden'`), 10000, 'the page to be hidden');
    assert.equal(await framesOver(3000), 0, 'minimised: no sparkle frame in 3 s');

    x('xdotool', 'windowactivate', '--sync', window);
    await drawsAgain();
    assert.ok(await focused(), 'focused again');
  });
});
