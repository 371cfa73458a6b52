// Steps on the tool page inside the real shell, shared by the desktop tests.
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, readFileSync, statSync } from 'node:fs';

import { waitFor } from './shell.js';

/** Hands a video file to the drop zone (a script cannot open the file chooser) and waits for the stage. */
export async function loadVideo(session, path, name) {
  await session.runAsync(`const [b64, name, done] = arguments;
    const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
    const dt = new DataTransfer();
    dt.items.add(new File([bytes], name, { type: 'video/mp4' }));
    const input = document.querySelector('#drop input[type=file]');
    input.files = dt.files;
    input.dispatchEvent(new Event('change', { bubbles: true }));
    done(null);`, readFileSync(path).toString('base64'), name);
  await waitFor(() => session.run(`return document.getElementById('vinfo').textContent.startsWith(arguments[0] + ' · ')`, name),
    60000, 'the video on the stage');
}

/**
 * Puts subtitles into the list, as a recognition run would (with the timed words they were cut
 * from, when given), and waits for the export button.
 */
export async function seedCues(session, cues, words = null) {
  await session.runAsync(`const [cues, words, done] = arguments;
    import('/vexlo-subtitle/work.js').then(({ reset }) => {
      reset(words ? { cues, heard: words, words } : { cues });
      done(null);
    }, (e) => done(String(e)));`, cues, words);
  await waitFor(() => session.run(`return !document.getElementById('exp').disabled`), 30000, 'the export button');
}

/** Adds a subtitle and types its text, through the list as a user does it. */
export function typeNewCue(session, text) {
  return session.run(`document.getElementById('addCue').click();
    const field = document.activeElement;
    field.value = arguments[0];
    field.dispatchEvent(new InputEvent('input', { bubbles: true }));
    field.blur();`, text);
}

/** The status line as {text, cls}. */
export function statusLine(session) {
  return session.run(`const m = document.getElementById('msg'); return { text: m.textContent, cls: m.className }`);
}

export const DONE = 'Fertig. Das Video mit Untertiteln ist gespeichert.';

/** Waits for the export's last word in the status line (done, cancelled or an error): {text, cls}. */
export function exportEnded(session) {
  return waitFor(async () => {
    const m = await statusLine(session);
    return m.text === DONE || m.text === 'Abgebrochen.' || m.cls.includes('err') ? m : null;
  }, 300000, 'the end of the export');
}

/** Clicks the export button and waits for the export's last word in the status line: {text, cls}. */
export async function exportVideo(session) {
  await session.run(`document.getElementById('msg').textContent = ''; document.getElementById('exp').click()`);
  return exportEnded(session);
}

/** Calls __shellBridge.invoke in the page; returns {value} or {error}. */
export function invoke(session, cmd, args) {
  return session.runAsync(`const [cmd, args, done] = arguments;
    window.__shellBridge.invoke(cmd, args === 'undefined' ? undefined : args)
      .then((value) => done({ value }), (error) => done({ error }));`, cmd, args === undefined ? 'undefined' : args);
}

/** Waits until `file` exists and has stopped growing. */
export async function downloaded(file) {
  await waitFor(() => existsSync(file) && statSync(file).size > 0, 30000, `the download of ${file}`);
  let last = -1;
  await waitFor(() => {
    const now = statSync(file).size;
    const same = now === last;
    last = now;
    return same;
  }, 30000, `the whole of ${file}`);
}

/** Plays a media file through ffmpeg: the errors it reports, "" when the whole file decodes. */
export function playErrors(file) {
  const play = spawnSync('ffmpeg', ['-v', 'error', '-i', file, '-f', 'null', '-'], { encoding: 'utf8', timeout: 120_000 });
  if (play.status !== 0 && !play.stderr) return `ffmpeg ended with ${play.status ?? play.signal}`;
  return play.stderr;
}

/** ffprobe's view of a media file: the video and audio streams (frames counted) and the format. */
export function probe(file) {
  const json = execFileSync('ffprobe', ['-v', 'error', '-count_frames', '-show_streams', '-show_format', '-of', 'json', file],
    { timeout: 120_000 });
  const info = JSON.parse(String(json));
  return {
    v: info.streams.find((s) => s.codec_type === 'video'),
    a: info.streams.find((s) => s.codec_type === 'audio'),
    format: info.format,
  };
}

/**
 * Chooses a video as the user would in the file chooser (WebDriver hands it to the file
 * input) and waits for the stage. The shell knows the file only when the app was started
 * with it on its command line (openSession's `args`), as when opened with the app.
 */
export async function chooseVideo(session, path) {
  const name = path.split('/').pop();
  await session.run(`document.getElementById('vinfo').textContent = ''`);
  await session.chooseFile('#drop input[type=file]', path);
  await waitFor(() => session.run(`return document.getElementById('vinfo').textContent.startsWith(arguments[0] + ' · ')`, name),
    60000, 'the video on the stage');
}
