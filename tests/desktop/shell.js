// Drives the real shell binary under the X display of tests/desktop/run.sh:
// directly (spawned) or through WebKitWebDriver, spoken to over plain HTTP.
// Nothing here waits without a limit: every driver call has a time-out, and a
// session whose page died is ended by killing its processes by their ids.
import { spawn, spawnSync, execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, readFileSync, readdirSync, existsSync, writeFileSync } from 'node:fs';
import { once } from 'node:events';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

export const root = resolve(import.meta.dirname, '../..');
export const appBinary = process.env.VEXLO_APP || join(root, 'build/vexlo-subtitle');
export const artifacts = join(root, 'tests/artifacts');

/** Longest wait for one WebDriver call; scripts that wait longer poll instead. */
const CALL_MS = 60_000;
/** Longest wait for a session to end before its processes are killed. */
const CLOSE_MS = 20_000;

/**
 * A fresh user: its own home, data, cache and config folders, with the XDG
 * Downloads folder pointing at `downloads`, and a default handler for web,
 * mail and phone addresses that only writes each address it gets into `opened`.
 * @returns {{ env: NodeJS.ProcessEnv, home: string, dataHome: string, downloads: string, opened: string }}
 */
export function freshUser() {
  const home = mkdtempSync(join(tmpdir(), 'vexlo-desktop-'));
  const dataHome = join(home, 'data');
  const downloads = join(home, 'Heruntergeladen');
  const config = join(home, 'config');
  const opened = join(home, 'opened.txt');
  for (const dir of [join(dataHome, 'applications'), downloads, config]) mkdirSync(dir, { recursive: true });
  writeFileSync(join(config, 'user-dirs.dirs'), `XDG_DOWNLOAD_DIR="${downloads}"\n`);

  const opener = join(home, 'opener.sh');
  writeFileSync(opener, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`, { mode: 0o755 });
  const schemes = ['http', 'https', 'mailto', 'tel'].map((s) => `x-scheme-handler/${s}`);
  writeFileSync(join(dataHome, 'applications', 'vexlo-test-opener.desktop'), [
    '[Desktop Entry]', 'Type=Application', 'Name=Test opener', 'NoDisplay=true',
    `Exec=${opener} %u`, `MimeType=${schemes.join(';')};`, '',
  ].join('\n'));
  writeFileSync(join(config, 'mimeapps.list'),
    ['[Default Applications]', ...schemes.map((s) => `${s}=vexlo-test-opener.desktop`), ''].join('\n'));
  const env = {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: dataHome,
    XDG_CONFIG_HOME: config,
    XDG_CACHE_HOME: join(home, 'cache'),
    NO_AT_BRIDGE: '1', // no accessibility bus: nothing here reads it
  };
  return { env, home, dataHome, downloads, opened };
}

/**
 * Polls `probe` until it returns a truthy value or `ms` pass; `what` names what it waited
 * for, or tells it once the time is up.
 */
export async function waitFor(probe, ms, what) {
  const end = Date.now() + ms;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${typeof what === 'function' ? what() : what}`);
    await sleep(100);
  }
}

/** Runs an X tool on the test display and returns its trimmed output. */
export function x(tool, ...args) {
  return execFileSync(tool, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'], timeout: CALL_MS }).trim();
}

/** Reads an RGB pixel of a binary PPM (P6, maxval 255) as "#RRGGBB". */
export function ppmPixel(ppm, px, py) {
  const header = ppm.toString('latin1', 0, 64).match(/^P6\s+(\d+)\s+(\d+)\s+255\s/);
  if (!header) throw new Error('the screenshot is not a P6 image');
  const width = Number(header[1]);
  const at = header[0].length + (py * width + px) * 3;
  return '#' + [...ppm.subarray(at, at + 3)].map((v) => v.toString(16).padStart(2, '0')).join('').toUpperCase();
}

/** The whole screen as a binary PPM. */
export function screenshot() {
  const shot = spawnSync('import', ['-window', 'root', '-depth', '8', 'ppm:-'], { maxBuffer: 64 << 20, timeout: CALL_MS });
  if (shot.status !== 0) throw new Error(`screenshot failed: ${shot.stderr}`);
  return shot.stdout;
}

/** The running processes as {pid, ppid, name} (name as the kernel shortens it). */
function processes() {
  const found = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const name = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      found.push({ pid: Number(entry), ppid, name });
    } catch {
      // ended while we looked
    }
  }
  return found;
}

/** Every process below `pid`, children before grandchildren. */
export function descendants(pid) {
  const all = processes();
  const out = [];
  for (let i = -1; i < out.length; i++) {
    const parent = i < 0 ? pid : out[i].pid;
    out.push(...all.filter((p) => p.ppid === parent));
  }
  return out;
}

/** Ends each process by its id; those already gone are skipped. */
export function killAll(pids, signal = 'SIGKILL') {
  for (const pid of pids) {
    try {
      process.kill(pid, signal);
    } catch {
      // already gone
    }
  }
}

/** The id of the app's visible main window. */
export async function mainWindow(ms = 60000) {
  return waitFor(() => {
    try {
      return x('xdotool', 'search', '--onlyvisible', '--name', '^Vexlo Subtitle$').split('\n')[0];
    } catch {
      return null;
    }
  }, ms, 'the main window');
}

async function freePort() {
  const server = createServer();
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  const { port } = /** @type {import('node:net').AddressInfo} */ (server.address());
  await new Promise((done) => server.close(done));
  return port;
}

/**
 * Starts WebKitWebDriver with `env` (the app it launches inherits it) and opens
 * a session on `binary` (the app unless told otherwise), started with `args`.
 */
export async function openSession(env, binary = appBinary, args = []) {
  const port = await freePort();
  const driver = spawn('WebKitWebDriver', [`--port=${port}`], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  let driverLog = '';
  driver.stderr.on('data', (chunk) => { driverLog += chunk; });
  const base = `http://127.0.0.1:${port}`;

  async function send(method, path, body, ms = CALL_MS) {
    const response = await fetch(base + path, {
      method,
      headers: body ? { 'content-type': 'application/json' } : undefined,
      body: body ? JSON.stringify(body) : undefined,
      signal: AbortSignal.timeout(ms),
    });
    const reply = await response.json();
    if (!response.ok) throw new Error(`${method} ${path}: ${JSON.stringify(reply.value)}\n${driverLog}`);
    return reply.value;
  }

  // The driver and everything it started (the app, the app's web processes).
  async function end() {
    killAll([...descendants(driver.pid).map((p) => p.pid), driver.pid]);
    if (driver.exitCode === null && driver.signalCode === null) {
      await Promise.race([new Promise((done) => driver.once('exit', done)), sleep(CLOSE_MS)]);
    }
  }

  let session;
  try {
    await waitFor(() => fetch(base + '/status', { signal: AbortSignal.timeout(2000) }).then((r) => r.ok, () => false),
      30000, 'WebKitWebDriver');
    const created = await send('POST', '/session', {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args: ['--automation', ...args] } } },
    });
    session = `/session/${created.sessionId}`;
  } catch (error) {
    await end();
    throw error;
  }

  return {
    /** The driver's process id (the app is its child). */
    driverPid: driver.pid,
    /** The app's process id. */
    appPid: () => descendants(driver.pid).find((p) => p.ppid === driver.pid)?.pid ?? null,
    /** What the driver and the app wrote to standard error so far. */
    log: () => driverLog,
    /** Runs a script body in the page and returns its result. */
    run: (script, ...args) => send('POST', `${session}/execute/sync`, { script, args }),
    /** Runs a script body whose last argument is the callback that ends it. */
    runAsync: (script, ...args) => send('POST', `${session}/execute/async`, { script, args }),
    url: () => send('GET', `${session}/url`),
    /** The text of the open user prompt (confirm, alert); fails when none is open. */
    promptText: () => send('GET', `${session}/alert/text`),
    answerPrompt: (accept) => send('POST', `${session}/alert/${accept ? 'accept' : 'dismiss'}`, {}),
    /** Hands files to a file input, as the user's choice in the file chooser would. */
    async chooseFile(selector, path) {
      const found = await send('POST', `${session}/element`, { using: 'css selector', value: selector });
      const element = Object.values(found)[0];
      await send('POST', `${session}/element/${element}/value`, { text: path });
    },
    /** Types text into an element as the user's keys would (the element takes the focus). */
    async type(selector, text) {
      const found = await send('POST', `${session}/element`, { using: 'css selector', value: selector });
      const element = Object.values(found)[0];
      await send('POST', `${session}/element/${element}/value`, { text });
    },
    /**
     * Ends the session (the driver ends the app), then the driver; a session
     * whose page died may not answer, so what is left is killed by process id.
     */
    async close() {
      try {
        await send('DELETE', session, undefined, CLOSE_MS);
        // Let the app end by itself (it saves its storage on the way out).
        await waitFor(() => descendants(driver.pid).length === 0, 10_000, 'the app to end').catch(() => {});
      } catch {
        // the page or the app is gone: nothing to end politely
      } finally {
        await end();
      }
    },
  };
}

/**
 * Waits until the page of the session is the loaded tool page.
 * @param {{ run: Function, url: Function }} session
 */
export async function toolPageLoaded(session) {
  await waitFor(async () => (await session.url()).endsWith('/vexlo-subtitle/index.html')
    && (await session.run('return document.readyState')) === 'complete', 60000, 'the tool page');
}

/** The addresses the user's default handler has been given so far. */
export function openedAddresses(user) {
  return existsSync(user.opened) ? readFileSync(user.opened, 'utf8').split('\n').filter(Boolean) : [];
}
