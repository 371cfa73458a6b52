// The media process in the real shell: broken files handed over by the user, and a
// media process that crashes or stalls during an export. The window and the page live
// on, the page says in German what happened, no partial file is left in Downloads, and
// the next job works.
import { describe, it, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, rmSync, statSync } from 'node:fs';
import { basename } from 'node:path';

import { freshUser, openSession, toolPageLoaded, waitFor, descendants } from './shell.js';
import { DONE, chooseVideo, exportEnded, exportVideo, invoke, seedCues, statusLine } from './tool.js';
import { makeVideo } from '../fixtures/media.js';
import { badMedia } from '../fixtures/badMedia.js';

/** How long any one step on a broken file may take before the test calls it stuck. */
const STEP_MS = 60_000;
const CUES = [{ s: 0.2, e: 1.2, t: 'Untertitel im Fenster' }];
/** What the page says when the web view cannot open a file at all. */
const CANNOT_OPEN = /^(Dieses Video kann der Browser nicht öffnen|Das Video ließ sich nicht laden)/;

/** A file name without its extension. @param {string} name */
const stem = (name) => name.replace(/\.[^.]*$/, '');

/** A message meant for a user: German words, never a programmer's null. */
function assertMessage(text, what) {
  assert.ok(typeof text === 'string' && text.length > 10, `${what}: a message (${JSON.stringify(text)})`);
  assert.doesNotMatch(text, /\b(null|undefined|NaN|Error|SIG[A-Z]+|Invalid|found|failed)\b/, `${what}: ${text}`);
}

/** The app's media processes (the kernel names them after the program). */
const mediaProcesses = (session) => descendants(session.appPid()).filter((p) => p.name === 'vexlo-media');

describe('broken media in the real shell', () => {
  let session;
  let user;
  afterEach(() => session?.close());

  /** The file as the page names it to the shell. */
  const record = (file) => ({ name: basename(file), size: statSync(file).size, modified: Math.floor(statSync(file).mtimeMs) });

  /** Polls a shell job's status to its end: the last status. */
  async function ended(cmd, id) {
    return waitFor(async () => {
      const r = await invoke(session, cmd, { id });
      return r.error !== undefined ? { state: 'failed', error: r.error } : r.value.state !== 'running' && r.value;
    }, STEP_MS, `${cmd} to end`);
  }

  /** The shell's sound decoding of the loaded file, through the page's decoding of a video's sound. */
  async function pageSound() {
    await session.run(`window.__sound = null;
      Promise.all([import('/vexlo-subtitle/state.js'), import('/vexlo-subtitle/speech/soundJob.js')])
        .then(([{ S }, { soundFor }]) => soundFor(S.file, () => false))
        .then((wav) => { window.__sound = { samples: (wav.size - 44) / 2 }; },
          (e) => { window.__sound = { error: String(e && e.message || e) }; });
      return null;`);
    return waitFor(() => session.run('return window.__sound'), STEP_MS, 'the sound');
  }

  it('loads, exports and decodes the sound of each broken file with a German message, and leaves no partial file', async () => {
    const corpus = badMedia();
    user = freshUser();
    session = await openSession(user.env, undefined, corpus.map(([, file]) => file));
    await toolPageLoaded(session);
    const app = session.appPid();
    const table = [];
    try {
    for (const [what, file] of corpus) {
      const name = basename(file);
      // Loading: the stage shows it, or the page says it cannot open it.
      await session.run(`document.getElementById('vinfo').textContent = ''; document.getElementById('msg').textContent = ''`);
      await session.chooseFile('#drop input[type=file]', file);
      const load = await waitFor(async () => {
        if (await session.run(`return document.getElementById('vinfo').textContent.startsWith(arguments[0] + ' · ')`, name)) return 'shown';
        const m = await statusLine(session);
        return m.cls.includes('err') ? m.text : null;
      }, 90_000, `${what}: the load`);
      const shown = load === 'shown';
      if (!shown) assert.match(load, CANNOT_OPEN, `${what}: the page says it cannot open the file`);

      // The sound: through the page where it shows the file, else asked of the shell as the page would.
      let sound;
      if (shown) {
        sound = await pageSound();
      } else {
        const started = await invoke(session, 'sound_decode', { file: record(file) });
        const s = started.error !== undefined ? { state: 'failed', error: started.error } : await ended('sound_status', started.value.id);
        sound = s.state === 'done' ? { samples: s.samples } : { error: s.error };
      }
      if (sound.error !== undefined) assertMessage(sound.error, `${what}: sound`);

      // The export: the page's button where it shows the file, else the shell's commands as the page sends them.
      let exported;
      if (shown) {
        await seedCues(session, CUES);
        await session.run(`document.getElementById('msg').textContent = ''; document.getElementById('exp').click()`);
        const m = await waitFor(async () => {
          const s = await statusLine(session);
          return s.text === DONE || s.text === 'Abgebrochen.' || s.cls.includes('err') ? s : null;
        }, STEP_MS, `${what}: the end of the export`);
        exported = m.text;
      } else {
        const started = await invoke(session, 'video_export_start', { file: record(file), name: `${stem(name)} - Untertitel.mp4`, bitRate: 2e6 });
        if (started.error !== undefined) {
          exported = started.error;
        } else {
          await invoke(session, 'video_export_pictures_end', { id: started.value.id });
          const s = await ended('video_export_status', started.value.id);
          exported = s.state === 'done' ? DONE : s.error;
        }
      }
      assertMessage(exported, `${what}: export`);
      const left = readdirSync(user.downloads);
      assert.deepEqual(left.filter((f) => f.endsWith('.part')), [], `${what}: no partial file`);
      assert.deepEqual(left, exported === DONE ? [`${stem(name)} - Untertitel.mp4`] : [],
        `${what}: only a finished export in Downloads`);
      for (const f of left) rmSync(`${user.downloads}/${f}`);
      table.push({ what, load: shown ? 'shown' : load, sound: sound.error ?? `${sound.samples} samples`, export: exported });
      assert.equal(session.appPid(), app, `${what}: the app still runs`);
      assert.deepEqual(mediaProcesses(session), [], `${what}: no media process left behind`);
    }
    } finally {
      console.table(table);
    }
    assert.equal(await session.run('return document.readyState'), 'complete', 'the page still answers');
  });
});

describe('a media process that crashes or stalls during an export', () => {
  let session;
  let user;
  afterEach(() => session?.close());

  /** Starts an export of a long clip and waits until the media process is at work. */
  async function exportUnderWay(src) {
    await chooseVideo(session, src);
    await seedCues(session, CUES);
    await session.run(`document.getElementById('msg').textContent = ''; document.getElementById('exp').click()`);
    await waitFor(() => session.run(`return /^Exportiert · 0:(0[1-9]|[1-4]\\d) \\/ 1:00$/.test(document.getElementById('ptxt').textContent)`),
      120_000, 'the export under way');
    const [child] = await waitFor(() => { const m = mediaProcesses(session); return m.length ? m : null; }, 10_000, 'the media process');
    return child.pid;
  }

  /** A case: the signal the media process gets, the stall limit the app runs with, and the message it leads to. */
  const cases = [
    { signal: 'SIGKILL', env: {}, says: 'Das Programm für die Videoarbeit ist abgestürzt.' },
    { signal: 'SIGSEGV', env: {}, says: 'Das Programm für die Videoarbeit ist abgestürzt.' },
    { signal: 'SIGABRT', env: {}, says: 'Das Programm für die Videoarbeit ist abgestürzt.' },
    { signal: 'SIGSTOP', env: { VEXLO_MEDIA_STALL_MS: '3000' }, says: 'Das Programm für die Videoarbeit kam 3 Sekunden lang nicht weiter und wurde beendet.' },
  ];
  for (const c of cases) {
    it(`${c.signal}: the page says what happened to which file, no partial file is left, and the next export works`, async () => {
      const src = makeVideo({ w: 1280, h: 720, dur: 60, fps: 30, tone: true });
      const next = makeVideo({ w: 640, h: 360, dur: 2, fps: 30, tone: true });
      user = freshUser();
      session = await openSession({ ...user.env, ...c.env }, undefined, [src, next]);
      await toolPageLoaded(session);
      const pid = await exportUnderWay(src);
      assert.equal(readdirSync(user.downloads).length, 1, 'the partial file grows');
      process.kill(pid, c.signal);
      const m = await exportEnded(session);
      assert.equal(m.cls, 'msg err');
      assert.equal(m.text.split(':')[0], `Der Export von „${basename(src)}“ ist abgebrochen`);
      assert.ok(m.text.includes(c.says), m.text);
      assertMessage(m.text, c.signal);
      await waitFor(() => readdirSync(user.downloads).length === 0, 10_000, 'the partial file to go');
      await waitFor(() => mediaProcesses(session).length === 0, 10_000, 'the stopped media process to be gone');

      // The window lives on, and the next export, of another clip, works.
      await chooseVideo(session, next);
      await seedCues(session, CUES);
      assert.deepEqual(await exportVideo(session), { text: DONE, cls: 'msg ok' });
      assert.deepEqual(readdirSync(user.downloads), [`${basename(next, '.mp4')} - Untertitel.mp4`]);
    });
  }
});
