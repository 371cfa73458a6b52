// A page whose web process dies comes back by itself: the shell loads it again,
// the page says so in its status line, and the bridge answers again. The app
// runs without WebDriver here: a driver ends its session when the page dies.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';

import {
  appBinary, descendants, freshUser, killAll, mainWindow, openedAddresses, screenshot, waitFor, x,
} from './shell.js';

const SITE = 'https://www.orbikon.de/';

/**
 * Pixels of the status line's error colour (#FF8A8A, also where its text is
 * smoothed into the dark page): nothing else on the fresh tool page has it.
 */
function errorPixels(ppm) {
  const start = ppm.indexOf('\n', ppm.indexOf('\n', ppm.indexOf('\n') + 1) + 1) + 1;
  let n = 0;
  for (let i = start; i + 2 < ppm.length; i += 3) {
    const [r, g, b] = [ppm[i], ppm[i + 1], ppm[i + 2]];
    if (r > 120 && Math.abs(g - b) < 14 && g / r > 0.42 && g / r < 0.62) n++;
  }
  return n;
}

const webProcesses = (pid) => descendants(pid).filter((p) => p.name.startsWith('WebKitWebProces'));

describe('the shell when the page\'s web process dies', () => {
  it('loads the tool page again, which says so in red and can use the bridge', async () => {
    const user = freshUser();
    const app = spawn(appBinary, [], { env: user.env, stdio: ['ignore', 'ignore', 'pipe'] });
    let log = '';
    app.stderr.on('data', (chunk) => { log += chunk; });
    try {
      const window = await mainWindow();
      // The page has painted with the adaptation applied (the chip turned into "Linux · 1.0.0").
      const [victim] = await waitFor(() => webProcesses(app.pid).length && webProcesses(app.pid), 60000, 'the web process');
      await waitFor(() => screenshot().length && x('xdotool', 'getwindowname', window) === 'Vexlo Subtitle', 10000, 'the window');
      await new Promise((done) => setTimeout(done, 3000));
      assert.ok(errorPixels(screenshot()) < 20, 'no error message before');

      killAll([victim.pid]);
      await waitFor(() => errorPixels(screenshot()) > 150, 60000, 'the page to come back with its message');
      assert.ok(!webProcesses(app.pid).some((p) => p.pid === victim.pid), 'a new web process serves the page');
      assert.match(log, /Die Ansicht ist ausgefallen \(abgestürzt\) und wird neu geladen\./);

      // The logo opens the maker's site through the bridge.
      x('xdotool', 'mousemove', '--window', window, '50', '26', 'click', '1');
      await waitFor(() => openedAddresses(user).includes(SITE), 15000, 'the logo to open the site through the bridge');
    } finally {
      killAll([...descendants(app.pid).map((p) => p.pid), app.pid]);
    }
  });
});
