// The burned-in export inside the real shell (WebKitGTK): the file is streamed into
// the user's Downloads folder and plays, with every source frame and the sound.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, readFileSync, readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';

import { freshUser, openSession, toolPageLoaded, waitFor } from './shell.js';
import { makeVideo } from '../fixtures/media.js';

const DONE = 'Fertig. Das Video mit Untertiteln ist gespeichert.';

function probe(file) {
  const json = execFileSync('ffprobe', ['-v', 'error', '-count_frames', '-show_streams', '-show_format', '-of', 'json', file]);
  const info = JSON.parse(String(json));
  return {
    v: info.streams.find((s) => s.codec_type === 'video'),
    a: info.streams.find((s) => s.codec_type === 'audio'),
    format: info.format,
  };
}

describe('burned-in export in the real shell', () => {
  let user;
  let session;
  before(async () => {
    user = freshUser();
    session = await openSession(user.env);
    await toolPageLoaded(session);
  });
  after(() => session?.close());

  /** Hands a video to the drop zone's input under `name` and waits until the stage shows it. */
  async function loadClip(src, name) {
    // A script cannot open the file chooser, so the file is handed to the drop zone's input.
    await session.runAsync(`const [b64, name, done] = arguments;
      const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
      const dt = new DataTransfer();
      dt.items.add(new File([bytes], name, { type: 'video/mp4' }));
      const input = document.querySelector('#drop input[type=file]');
      input.files = dt.files;
      input.dispatchEvent(new Event('change', { bubbles: true }));
      done(null);`, readFileSync(src).toString('base64'), name);
    await waitFor(() => session.run(`return document.getElementById('vinfo').textContent.startsWith(arguments[0] + ' · ')`, name),
      60000, 'the video on the stage');
    await session.runAsync(`const done = arguments[0];
      import('/vexlo-subtitle/work.js').then(({ reset }) => {
        reset({ cues: [{ s: 0.2, e: 1.2, t: 'Untertitel im Fenster' }] });
        done(null);
      }, (e) => done(String(e)));`);
    await waitFor(() => session.run(`return !document.getElementById('exp').disabled`), 30000, 'the export button');
  }

  /** The status line once it says the export ended, well or not. */
  function ended() {
    return waitFor(async () => {
      const m = await session.run(`const m = document.getElementById('msg'); return { text: m.textContent, cls: m.className }`);
      return m.text === DONE || m.text === 'Abgebrochen.' || m.cls.includes('err') ? m : null;
    }, 300000, 'the end of the export');
  }

  const results = () => session.run(`return document.getElementById('results').textContent`);

  it('streams a playable MP4 with every frame and the sound into the Downloads folder, under a free name', async () => {
    const src = makeVideo({ w: 640, h: 360, dur: 2, fps: 30, tone: true });
    await loadClip(src, 'clip.mp4');
    const names = ['clip - Untertitel.mp4', 'clip - Untertitel (1).mp4'];
    for (const name of names) {
      await session.run(`document.getElementById('msg').textContent = ''`);
      await session.run(`document.getElementById('exp').click()`);
      assert.deepEqual(await ended(), { text: DONE, cls: 'msg ok' });
      // The shell wrote the file itself: the page names it, complete, at once.
      const file = join(user.downloads, name);
      assert.ok(existsSync(file), `${name} in ${readdirSync(user.downloads)}`);
      assert.equal(await results(), `Gespeichert im Downloads-Ordner: ${name} (${(statSync(file).size / 1048576).toFixed(1)} MB)`);

      const s = probe(src);
      const o = probe(file);
      assert.deepEqual([o.v.codec_name, o.v.width, o.v.height], ['h264', 640, 360]);
      assert.equal(o.v.nb_read_frames, s.v.nb_read_frames, 'every source frame');
      assert.equal(o.a?.codec_name, 'aac', 'the sound is kept');
      assert.ok(Math.abs(Number(o.format.duration) - Number(s.format.duration)) <= 0.05, `duration ${o.format.duration}`);
      // Plays: the whole file decodes without a single error.
      const play = spawnSync('ffmpeg', ['-v', 'error', '-i', file, '-f', 'null', '-'], { encoding: 'utf8' });
      assert.deepEqual([play.status, play.stderr], [0, '']);
    }
    assert.deepEqual(readdirSync(user.downloads).sort(), names.slice().sort());
  });

  it('cancel removes the partial file', async () => {
    const before = readdirSync(user.downloads).sort();
    const src = makeVideo({ w: 1280, h: 720, dur: 20, fps: 30, tone: true });
    await loadClip(src, 'lang.mp4');
    await session.run(`document.getElementById('exp').click()`);
    await waitFor(() => session.run(`return /^Exportiert · 0:0[1-9] \\/ 0:20$/.test(document.getElementById('ptxt').textContent)`),
      120000, 'the export under way');
    assert.ok(readdirSync(user.downloads).includes('lang - Untertitel.mp4'), 'the file grows in the Downloads folder');
    await session.run(`document.getElementById('pcancel').click()`);
    assert.deepEqual(await ended(), { text: 'Abgebrochen.', cls: 'msg' });
    await waitFor(() => readdirSync(user.downloads).sort().join() === before.join(), 10000, 'the partial file to go');
    assert.equal(await results(), '');
  });
});
