// The burned-in export inside the real shell (WebKitGTK): the file lands in the
// user's Downloads folder and plays, with every source frame and the sound.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';

import { freshUser, openSession, toolPageLoaded } from './shell.js';
import { DONE, downloaded, exportVideo, loadVideo, playErrors, probe, seedCues } from './tool.js';
import { makeVideo } from '../fixtures/media.js';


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
    await loadVideo(session, src, 'clip.mp4');
    await seedCues(session, [{ s: 0.2, e: 1.2, t: 'Untertitel im Fenster' }]);
    assert.deepEqual(await exportVideo(session), { text: DONE, cls: 'msg ok' });

    const file = join(user.downloads, 'clip - Untertitel.mp4');
    await downloaded(file);

    const s = probe(src);
    const o = probe(file);
    assert.deepEqual([o.v.codec_name, o.v.width, o.v.height], ['h264', 640, 360]);
    assert.equal(o.v.nb_read_frames, s.v.nb_read_frames, 'every source frame');
    assert.equal(o.a?.codec_name, 'aac', 'the sound is kept');
    assert.ok(Math.abs(Number(o.format.duration) - Number(s.format.duration)) <= 0.05, `duration ${o.format.duration}`);
    assert.equal(playErrors(file), '', 'the whole file decodes without an error');
  });
});
