// The burned-in export inside the real shell (WebKitGTK): the file lands in the
// user's Downloads folder and plays, with every source frame and the sound.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, readFileSync, statSync } from 'node:fs';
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

  it('writes a playable MP4 with every frame and the sound into the Downloads folder', async () => {
    const src = makeVideo({ w: 640, h: 360, dur: 2, fps: 30, tone: true });
    // A script cannot open the file chooser, so the file is handed to the drop zone's input.
    await session.runAsync(`const [b64, done] = arguments;
      const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
      const dt = new DataTransfer();
      dt.items.add(new File([bytes], 'clip.mp4', { type: 'video/mp4' }));
      const input = document.querySelector('#drop input[type=file]');
      input.files = dt.files;
      input.dispatchEvent(new Event('change', { bubbles: true }));
      done(null);`, readFileSync(src).toString('base64'));
    await waitFor(() => session.run(`return document.getElementById('vinfo').textContent.startsWith('clip.mp4 · ')`), 60000, 'the video on the stage');

    await session.runAsync(`const done = arguments[0];
      import('/vexlo-subtitle/work.js').then(({ reset }) => {
        reset({ cues: [{ s: 0.2, e: 1.2, t: 'Untertitel im Fenster' }] });
        done(null);
      }, (e) => done(String(e)));`);
    await waitFor(() => session.run(`return !document.getElementById('exp').disabled`), 30000, 'the export button');
    await session.run(`document.getElementById('exp').click()`);

    const msg = await waitFor(async () => {
      const m = await session.run(`const m = document.getElementById('msg'); return { text: m.textContent, cls: m.className }`);
      return m.text === DONE || m.cls.includes('err') ? m : null;
    }, 300000, 'the end of the export');
    assert.deepEqual(msg, { text: DONE, cls: 'msg ok' });

    const file = join(user.downloads, 'clip - Untertitel.mp4');
    await waitFor(() => existsSync(file) && statSync(file).size > 0, 30000, 'the download');
    let last = -1;
    await waitFor(() => { const now = statSync(file).size; const same = now === last; last = now; return same; }, 30000, 'a finished download');

    const s = probe(src);
    const o = probe(file);
    assert.deepEqual([o.v.codec_name, o.v.width, o.v.height], ['h264', 640, 360]);
    assert.equal(o.v.nb_read_frames, s.v.nb_read_frames, 'every source frame');
    assert.equal(o.a?.codec_name, 'aac', 'the sound is kept');
    assert.ok(Math.abs(Number(o.format.duration) - Number(s.format.duration)) <= 0.05, `duration ${o.format.duration}`);
    // Plays: the whole file decodes without a single error.
    const play = spawnSync('ffmpeg', ['-v', 'error', '-i', file, '-f', 'null', '-'], { encoding: 'utf8' });
    assert.deepEqual([play.status, play.stderr], [0, '']);
  });
});
