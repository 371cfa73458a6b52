// The burned-in export inside the real shell (WebKitGTK): the file is streamed into
// the user's Downloads folder and plays, with every source frame and the sound.
import { describe, it, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';

import { freshUser, openSession, toolPageLoaded, waitFor } from './shell.js';
import { DONE, exportEnded, exportVideo, loadVideo, playErrors, probe, seedCues } from './tool.js';
import { makeVideo } from '../fixtures/media.js';

describe('burned-in export in the real shell', () => {
  let user;
  let session;
  // Each export in a window of its own: loading another video after an export in the same
  // window sometimes ends WebKit's web process (the shell then reloads the page), which is
  // a fault of its own and not what these tests look at.
  beforeEach(async () => {
    user = freshUser();
    session = await openSession(user.env);
    await toolPageLoaded(session);
  });
  afterEach(() => session?.close());

  const results = () => session.run(`return document.getElementById('results').textContent`);

  it('streams a playable MP4 with every frame and the sound into the Downloads folder, under a free name', async () => {
    const src = makeVideo({ w: 640, h: 360, dur: 2, fps: 30, tone: true });
    await loadVideo(session, src, 'clip.mp4');
    await seedCues(session, [{ s: 0.2, e: 1.2, t: 'Untertitel im Fenster' }]);
    const names = ['clip - Untertitel.mp4', 'clip - Untertitel (1).mp4'];
    for (const name of names) {
      assert.deepEqual(await exportVideo(session), { text: DONE, cls: 'msg ok' });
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
      assert.equal(playErrors(file), '', 'the whole file decodes without an error');
    }
    assert.deepEqual(readdirSync(user.downloads).sort(), names.slice().sort());
  });

  it('cancel removes the partial file', async () => {
    const before = readdirSync(user.downloads).sort();
    const src = makeVideo({ w: 1280, h: 720, dur: 20, fps: 30, tone: true });
    await loadVideo(session, src, 'lang.mp4');
    await seedCues(session, [{ s: 0.2, e: 1.2, t: 'Untertitel im Fenster' }]);
    await session.run(`document.getElementById('msg').textContent = ''; document.getElementById('exp').click()`);
    await waitFor(() => session.run(`return /^Exportiert · 0:0[1-9] \\/ 0:20$/.test(document.getElementById('ptxt').textContent)`),
      120000, 'the export under way');
    assert.ok(readdirSync(user.downloads).includes('lang - Untertitel.mp4'), 'the file grows in the Downloads folder');
    await session.run(`document.getElementById('pcancel').click()`);
    assert.deepEqual(await exportEnded(session), { text: 'Abgebrochen.', cls: 'msg' });
    await waitFor(() => readdirSync(user.downloads).sort().join() === before.join(), 10000, 'the partial file to go');
    assert.equal(await results(), '');
  });
});
