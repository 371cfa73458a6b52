// The real shell binary on an X display with a window manager: window, served
// pages, injected scripts, bridge, navigation guard, downloads, storage, exit.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, readdirSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { basename, join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

import {
  appBinary, artifacts, freshUser, mainWindow, openedAddresses, openSession, ppmPixel, root, screenshot, toolPageLoaded,
  waitFor, x,
} from './shell.js';
import { invoke, loadVideo, statusLine } from './tool.js';
import { makeVideo } from '../fixtures/media.js';

/** Screen points spread over a window, as [x, y] pairs. */
async function pointsOf(window, fractions) {
  const geometry = x('xdotool', 'getwindowgeometry', '--shell', window);
  const { X, Y, WIDTH, HEIGHT } = Object.fromEntries(geometry.split('\n').map((l) => l.split('=')));
  return fractions.map(([fx, fy]) => [Number(X) + Math.floor(Number(WIDTH) * fx),
    Number(Y) + Math.floor(Number(HEIGHT) * fy)]);
}

describe('the shell window and its page', () => {
  let user;
  let session;
  before(async () => {
    user = freshUser();
    session = await openSession(user.env);
    await toolPageLoaded(session);
  });
  after(() => session?.close());

  it('opens one maximized window titled "Vexlo Subtitle"', async () => {
    const window = await mainWindow();
    assert.equal(x('xdotool', 'getwindowname', window), 'Vexlo Subtitle');
    const state = x('xprop', '-id', window, '_NET_WM_STATE');
    assert.match(state, /_NET_WM_STATE_MAXIMIZED_VERT/);
    assert.match(state, /_NET_WM_STATE_MAXIMIZED_HORZ/);
    const hints = x('xprop', '-id', window, 'WM_NORMAL_HINTS');
    assert.match(hints, /minimum size: 960 by 600/);
    // The page paints over the background colour (a slow machine may take a while).
    const grid = await pointsOf(window, [0.05, 0.25, 0.5, 0.75].flatMap((fx) => [0.05, 0.5, 0.95].map((fy) => [fx, fy])));
    await waitFor(() => {
      const shot = screenshot();
      return grid.some(([px, py]) => ppmPixel(shot, px, py) !== '#1C1C1E');
    }, 120000, 'the page to paint');
    // Take the artifact after the page has drawn a frame with its fonts and the adaptation applied.
    await session.runAsync(`const done = arguments[0];
      document.fonts.ready.then(() => requestAnimationFrame(() => requestAnimationFrame(() => done())));`);
    await sleep(1000);
    mkdirSync(artifacts, { recursive: true });
    x('import', '-window', 'root', join(artifacts, 'desktop-tool-page.png'));
  });

  it('shows the tool page from the built-in table after the start page forwards, with the shim injected again', async () => {
    assert.equal(await session.url(), 'vexlo://localhost/vexlo-subtitle/index.html');
    const page = await session.runAsync(`const done = arguments[0];
      fetch('/vexlo-subtitle/index.html').then((r) => r.text()).then((served) => done({
        origin: location.origin,
        secure: isSecureContext,
        history: history.length,
        served,
        bridge: typeof window.__shellBridge?.invoke,
        frozen: Object.getOwnPropertyDescriptor(window, '__shellBridge')?.writable,
      }));`);
    assert.deepEqual({ ...page, served: undefined }, {
      origin: 'vexlo://localhost', secure: true, history: 1, served: undefined, bridge: 'function', frozen: false,
    });
    assert.equal(page.served, readFileSync(join(root, 'web/vexlo-subtitle/index.html'), 'utf8'));
  });

  it('hands web, mail and phone addresses to the system\'s default handler', async () => {
    for (const url of ['mailto:team@orbikon.example', 'tel:+4930123456']) {
      assert.deepEqual(await invoke(session, 'open_external', { url }), { value: null });
    }
    await waitFor(() => openedAddresses(user).length === 2, 10000, 'the handler');
    assert.deepEqual(openedAddresses(user), ['mailto:team@orbikon.example', 'tel:+4930123456']);
    rmSync(user.opened);
  });

  it('rejects unknown commands and malformed records with a describing text', async () => {
    const cases = [
      ['nope', {}, 'Unbekannter Befehl: "nope"'],
      ['open_external', { url: 5 }, 'open_external: das Feld "url" muss ein Text sein'],
      ['open_external', {}, 'open_external: das Feld "url" fehlt'],
      ['open_external', undefined, 'open_external: das Feld "url" fehlt'],
      ['open_external', null, 'open_external: die Argumente müssen ein Objekt sein'],
      ['open_external', { url: 'file:///etc/passwd' },
        'open_external: nur http-, https-, mailto- und tel-Adressen können geöffnet werden'],
      ['open_external', { url: 'javascript:alert(1)' },
        'open_external: nur http-, https-, mailto- und tel-Adressen können geöffnet werden'],
    ];
    for (const [cmd, args, error] of cases) {
      assert.deepEqual(await invoke(session, cmd, args), { error }, `${cmd} ${JSON.stringify(args)}`);
    }
  });

  it('answers only calls that carry the shim\'s token; frames get no shim', async () => {
    const result = await session.runAsync(`const done = arguments[0];
      const channel = window.webkit.messageHandlers.vexlo;
      const forged = JSON.stringify({ id: 1, cmd: 'open_external', args: { url: 'https://a.example/' }, token: 'guess' });
      const frame = document.createElement('iframe');
      frame.srcdoc = '<p>frame</p>';
      frame.onload = () => channel.postMessage(forged).then((reply) => done({
        reply: JSON.parse(reply),
        frameShim: typeof frame.contentWindow.__shellBridge,
      }));
      document.body.append(frame);`);
    assert.deepEqual(result, {
      reply: { id: 1, ok: false, error: 'Aufruf abgelehnt: nicht berechtigt' },
      frameShim: 'undefined',
    });
  });

  it('keeps the app in the window when the page navigates to another origin or opens a window', async () => {
    const opened = await session.run(`
      const popup = window.open('https://a.example/');
      location.href = 'https://a.example/elsewhere';
      return popup === null;`);
    assert.equal(opened, true);
    await waitFor(() => openedAddresses(user).length >= 2, 10000, 'both addresses handed to the system');
    assert.deepEqual(openedAddresses(user).sort(), ['https://a.example/', 'https://a.example/elsewhere']);
    assert.equal(await session.url(), 'vexlo://localhost/vexlo-subtitle/index.html');
    assert.deepEqual(await invoke(session, 'nope', {}), { error: 'Unbekannter Befehl: "nope"' });
    const windows = x('xdotool', 'search', '--onlyvisible', '--name', '.').split('\n').filter(Boolean);
    assert.equal(windows.filter((w) => x('xdotool', 'getwindowname', w) === 'Vexlo Subtitle').length, 1);
  });

  it('saves page downloads into the Downloads folder without overwriting', async () => {
    const download = (text) => session.run(`
      const link = document.createElement('a');
      link.href = URL.createObjectURL(new Blob([arguments[0]], { type: 'application/x-subrip' }));
      link.download = 'Probe.srt';
      document.body.append(link);
      link.click();
      link.remove();`, text);
    const saved = (name) => join(user.downloads, name);
    await session.run(`document.getElementById('msg').textContent = ''`);
    await download('eins');
    await waitFor(() => existsSync(saved('Probe.srt')) && readFileSync(saved('Probe.srt'), 'utf8') === 'eins',
      10000, 'the first download');
    await download('zwei');
    await waitFor(() => existsSync(saved('Probe (1).srt')) && readFileSync(saved('Probe (1).srt'), 'utf8') === 'zwei',
      10000, 'the second download');
    assert.equal(readFileSync(saved('Probe.srt'), 'utf8'), 'eins');
    assert.deepEqual(readdirSync(user.downloads).sort(), ['Probe (1).srt', 'Probe.srt']);
    // The shell confirms where the second one went.
    assert.deepEqual(await waitFor(async () => {
      const m = await statusLine(session);
      return m.text ? m : null;
    }, 10000, 'the confirmation'), { text: 'Gespeichert als „Probe (1).srt“ im Ordner „Downloads“.', cls: 'msg ok' });
  });

  it('tells the page when a download cannot be saved', async () => {
    const long = 'L'.repeat(300) + '.srt';
    const cases = [
      // name, how the Downloads folder is spoilt, status line
      [long, null, `„${'L'.repeat(59)}…“ wurde nicht gespeichert. Der Dateiname ist zu lang. `
        + 'Bitte die Videodatei kürzer benennen und noch einmal speichern.'],
      ['Probe.srt', 'a file in its place', '„Probe.srt“ wurde nicht gespeichert. Der Ordner „Downloads“ ist nicht beschreibbar. '
        + 'Bitte den Ordner prüfen und noch einmal speichern.'],
    ];
    const kept = `${user.downloads}.kept`;
    for (const [name, spoilt, text] of cases) {
      await session.run(`document.getElementById('msg').textContent = ''`);
      if (spoilt) {
        renameSync(user.downloads, kept);
        writeFileSync(user.downloads, 'kein Ordner');
      }
      try {
        await session.run(`const link = document.createElement('a');
          link.href = URL.createObjectURL(new Blob(['x']));
          link.download = arguments[0];
          document.body.append(link);
          link.click();
          link.remove();`, name);
        assert.deepEqual(await waitFor(async () => {
          const m = await statusLine(session);
          return m.text ? m : null;
        }, 10000, 'the message'), { text, cls: 'msg err' }, name.slice(0, 20));
      } finally {
        if (spoilt) {
          rmSync(user.downloads);
          renameSync(kept, user.downloads);
        }
      }
    }
  });

  it('shows its icon and names this platform in the version texts', async () => {
    assert.match(x('xprop', '-id', await mainWindow(), '-len', '8', '_NET_WM_ICON'), /Icon \(16 x 16\)/);
    assert.deepEqual(await session.run(`return [document.querySelector('.tb .chip.b').textContent,
      document.querySelector('.f span').textContent, window.__shellBridge.info.platform]`),
    ['Linux · 1.0.0', 'Version 1.0.0 · Linux', 'Linux']);
  });

  it('asks with the native confirmation dialog and returns the user\'s answer', async () => {
    for (const accept of [true, false]) {
      await session.run(`window.smokeAnswer = 'offen';
        setTimeout(() => { window.smokeAnswer = confirm('Korrekturen verwerfen?'); });`);
      const text = await waitFor(() => session.promptText().catch(() => null), 10000, 'the dialog');
      assert.equal(text, 'Korrekturen verwerfen?');
      await session.answerPrompt(accept);
      assert.equal(await waitFor(() => session.run('return window.smokeAnswer !== "offen" && String(window.smokeAnswer)'),
        5000, 'the answer'), String(accept));
    }
  });

  it('gives the page the file chosen in a file input', async () => {
    const chosen = join(user.home, 'Skript.txt');
    writeFileSync(chosen, 'Hallo Welt\n');
    await session.run(`const input = document.createElement('input');
      input.type = 'file'; input.id = 'smokeFile'; input.accept = '.txt';
      document.body.prepend(input);`);
    await session.chooseFile('#smokeFile', chosen);
    const file = await session.runAsync(`const done = arguments[0];
      const [file] = document.getElementById('smokeFile').files;
      file.text().then((text) => done({ name: file.name, text }));`);
    assert.deepEqual(file, { name: 'Skript.txt', text: 'Hallo Welt\n' });
  });

  it('leaves the time label of a paused video alone from frame to frame', async () => {
    // WebKit replaces a text node even for the same text, and then lays out and
    // paints the page anew: once per animation frame while a video sat paused.
    await loadVideo(session, makeVideo({ w: 640, h: 360, dur: 3, fps: 10 }), 'uhr.mp4');
    const changes = () => session.runAsync(`const done = arguments[0];
      let n = 0;
      const watch = new MutationObserver((records) => { n += records.length; });
      watch.observe(document.getElementById('time'), { childList: true, characterData: true, subtree: true });
      setTimeout(() => { watch.disconnect(); done(n); }, 600);`);
    assert.equal(await changes(), 0);
    await session.run(`document.getElementById('vid').currentTime = 2.2`);
    assert.equal(await waitFor(() => session.run(`const t = document.getElementById('time').textContent;
      return t.startsWith('0:02') && t`), 5000, 'the new time'), '0:02 / 0:03');
  });

  it('shows each of several videos chosen one after another', async () => {
    // One video element given one blob URL after another sometimes stopped reading a
    // later one ("Das Video ließ sich nicht laden", or the codec message), about one load in three.
    const files = [
      makeVideo({ w: 1280, h: 720, dur: 8, fps: 30, tone: true }),
      makeVideo({ w: 720, h: 1280, dur: 6, fps: 30, tone: true }),
    ];
    for (let i = 0; i < 8; i++) {
      const file = files[i % 2];
      await session.run(`document.getElementById('vinfo').textContent = '';
        document.querySelector('#drop input[type=file]').value = ''`);
      await session.chooseFile('#drop input[type=file]', file);
      const shown = await waitFor(() => session.run(`const info = document.getElementById('vinfo').textContent;
        const msg = document.getElementById('msg').textContent;
        return (info || msg) && { info, msg }`), 90000, `load ${i + 1}`);
      assert.deepEqual(shown, { info: `${basename(file)} · ${i % 2 ? '720×1280 · 0:06' : '1280×720 · 0:08'}`, msg: '' },
        `load ${i + 1}`);
    }
  });

  it('does not zoom on Ctrl with plus, minus or the wheel', async () => {
    const window = await mainWindow();
    const width = () => session.run('return window.innerWidth');
    const before = await width();
    x('xdotool', 'windowactivate', '--sync', window);
    x('xdotool', 'key', '--clearmodifiers', 'ctrl+plus', 'ctrl+plus', 'ctrl+minus', 'ctrl+minus', 'ctrl+minus');
    x('xdotool', 'mousemove', '--window', window, '400', '400', 'keydown', 'ctrl', 'click', '4', 'click', '4',
      'click', '5', 'click', '5', 'click', '5', 'keyup', 'ctrl');
    await sleep(500);
    assert.equal(await width(), before);
  });

  it('paints the web view #1C1C1E where the page has no background', async () => {
    await session.run(`
      document.body.replaceChildren();
      const clear = document.createElement('style');
      clear.textContent = '*, *::before, *::after { background: transparent !important; }';
      document.head.append(clear);`);
    const points = await pointsOf(await mainWindow(), [[0.5, 0.5], [0.1, 0.9], [0.9, 0.1]]);
    const colours = () => points.map(([px, py]) => ppmPixel(screenshot(), px, py));
    await waitFor(() => colours().every((c) => c === '#1C1C1E'), 30000, 'the cleared page to repaint')
      .catch((error) => assert.fail(`${error.message}: ${colours().join(' ')}`));
    x('import', '-window', 'root', join(artifacts, 'desktop-empty-view.png'));
  });
});

describe('the shell across restarts', () => {
  it('keeps local storage in the per-user data folder', async () => {
    const user = freshUser();
    const mark = `gespeichert ${Date.now()}`;
    const first = await openSession(user.env);
    try {
      await toolPageLoaded(first);
      await first.run('localStorage.setItem("vexlo-desktop-smoke", arguments[0])', mark);
    } finally {
      await first.close();
    }
    assert.ok(existsSync(join(user.dataHome, 'vexlo-subtitle')), 'profile under $XDG_DATA_HOME/vexlo-subtitle');
    const second = await openSession(user.env);
    try {
      await toolPageLoaded(second);
      assert.equal(await second.run('return localStorage.getItem("vexlo-desktop-smoke")'), mark);
    } finally {
      await second.close();
    }
  });

  it('ends the process when the user closes the window', async () => {
    const user = freshUser();
    const app = spawn(appBinary, [], { env: user.env, stdio: 'ignore' });
    const exited = new Promise((done) => app.once('exit', (code) => done(code)));
    try {
      const window = await mainWindow();
      await sleep(500);
      x('xdotool', 'windowactivate', '--sync', window);
      x('xdotool', 'key', '--clearmodifiers', 'alt+F4');
      const code = await Promise.race([exited, sleep(10000).then(() => 'still running')]);
      assert.equal(code, 0);
    } finally {
      if (app.exitCode === null) app.kill();
    }
  });

  it('reports a failed start on standard error and exits non-zero', () => {
    const { DISPLAY, WAYLAND_DISPLAY, ...env } = freshUser().env;
    const run = spawnSync(appBinary, [], { env, encoding: 'utf8', timeout: 10000 });
    assert.notEqual(run.status, 0);
    assert.match(run.stderr, /^Vexlo App konnte nicht gestartet werden: \S/m);
  });
});
