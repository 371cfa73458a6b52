// Opening a video from outside the app: named on its command line, and handed to the
// window that is open already by a second start of the program. The app is started as a
// desktop starts it (no WebDriver: a WebDriver session answers the page's file chooser
// itself), and what the window shows is read from the screen: each clip is one colour.
import { describe, it, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { once } from 'node:events';
import { setTimeout as sleep } from 'node:timers/promises';

import { appBinary, descendants, freshUser, killAll, mainWindow, screenshot, waitFor, x } from './shell.js';
import { makeVideo } from '../fixtures/media.js';

/** How many pixels of the screen are within 24 per channel of `hex` ("#RRGGBB"). */
function pixelsOf(hex) {
  const ppm = screenshot();
  const header = ppm.toString('latin1', 0, 64).match(/^P6\s+(\d+)\s+(\d+)\s+255\s/);
  if (!header) throw new Error('the screenshot is not a P6 image');
  const want = [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16));
  let n = 0;
  for (let i = header[0].length; i + 2 < ppm.length; i += 3) {
    if (Math.abs(ppm[i] - want[0]) < 24 && Math.abs(ppm[i + 1] - want[1]) < 24 && Math.abs(ppm[i + 2] - want[2]) < 24) n++;
  }
  return n;
}

/** The clip's picture is on the stage: a large patch of its colour on the screen (the stage is some 800 × 450 pixels). */
const shows = (hex) => waitFor(() => pixelsOf(hex) > 50_000, 60_000, () => `the clip of ${hex} on the screen (${pixelsOf(hex)} pixels)`);

/** The app's visible main windows. */
function windows() {
  try {
    return x('xdotool', 'search', '--onlyvisible', '--name', '^Vexlo Subtitle$').split('\n').filter(Boolean);
  } catch {
    return [];
  }
}

const GREEN = '#20C040';
const ORANGE = '#E08020';

describe('a video opened from outside the app', () => {
  /** @type {import('node:child_process').ChildProcess[]} */
  let started = [];
  let log = '';
  /** Starts the app as a desktop does, with `args`. */
  function start(env, args) {
    const app = spawn(appBinary, args, { env, stdio: ['ignore', 'ignore', 'pipe'] });
    app.stderr.on('data', (chunk) => { log += chunk; });
    started.push(app);
    return app;
  }
  afterEach(async () => {
    for (const app of started) {
      if (app.exitCode !== null || app.signalCode !== null) continue;
      const ended = once(app, 'exit');
      killAll([...descendants(app.pid).map((p) => p.pid), app.pid]);
      await Promise.race([ended, sleep(10_000)]);
    }
    started = [];
    log = '';
  });

  it('is loaded when the app starts with it, and a second start hands another to the open window and ends', async () => {
    const green = makeVideo({ w: 640, h: 360, dur: 2, fps: 30, color: GREEN });
    const orange = makeVideo({ w: 640, h: 360, dur: 2, fps: 30, color: ORANGE, name: 'other clip.mp4' });
    const user = freshUser();
    const first = start(user.env, [green]);
    await mainWindow();
    await shows(GREEN).catch((e) => assert.fail(`${e.message}\n${log}`));

    // The second start, as a file manager's "Open with" runs it (a relative name, from the file's folder).
    const second = spawnSync(appBinary, [orange.split('/').pop()], {
      env: user.env, cwd: orange.slice(0, orange.lastIndexOf('/')), encoding: 'utf8', timeout: 20_000,
    });
    assert.equal(second.status, 0, `the second start ends at once: ${second.error ?? ''} ${second.stderr}`);
    await shows(ORANGE).catch((e) => assert.fail(`${e.message}\n${log}`));
    assert.ok(pixelsOf(GREEN) < 1000, 'the first clip gave way');
    assert.equal(windows().length, 1, 'one window');
    assert.equal(first.exitCode, null, 'the first app runs on');
  });

  it('without a session bus the app runs on its own, with the video it was started with', async () => {
    const green = makeVideo({ w: 640, h: 360, dur: 2, fps: 30, color: GREEN });
    const app = start({ ...freshUser().env, DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent/vexlo-no-bus' }, [green]);
    await mainWindow();
    await shows(GREEN).catch((e) => assert.fail(`${e.message}\n${log}`));
    assert.equal(app.exitCode, null);
  });
});
