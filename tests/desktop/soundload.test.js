// The sound of a video decoded on a busy machine: two cores (taskset) beside a busy
// loop, in the real shell. The shell's own decoding (a file it was handed) and the
// page's (which browsers keep) both give exactly the sound track's length × 16,000.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';

import { freshUser, openSession, toolPageLoaded, waitFor, descendants, killAll } from './shell.js';
import { chooseVideo } from './tool.js';
import { spokenVideo, makeVideo } from '../fixtures/media.js';

/** The cores the app and the busy loop share. */
const CORES = '0,1';
/** One AAC frame at 16 kHz: 1024 samples of the slowest rate here (22.05 kHz). */
const AAC_FRAME = Math.ceil((1024 * 16000) / 22050);

/** ffprobe's length of a file's sound track, in seconds. */
function trackSeconds(file) {
  const out = execFileSync('ffprobe', ['-v', 'error', '-select_streams', 'a:0', '-show_entries', 'stream=start_time,duration',
    '-of', 'json', file], { encoding: 'utf8', timeout: 60_000 });
  const s = JSON.parse(out).streams[0];
  return Number(s.start_time) + Number(s.duration);
}

describe('sound on a busy machine', () => {
  const speech = spokenVideo(['Hallo', 'und', 'willkommen', 'bei', 'Vexlo.']);
  const camera = makeVideo({ w: 640, h: 360, dur: 4.5, fps: 30, tone: true });
  let session;
  let busy;
  before(async () => {
    session = await openSession(freshUser().env, undefined, [speech.file, camera]);
    await toolPageLoaded(session);
    // The app, its web processes and every media process it starts later: held to two cores.
    for (const p of [session.appPid(), ...descendants(session.appPid()).map((d) => d.pid)])
      execFileSync('taskset', ['-a', '-p', '-c', CORES, String(p)], { stdio: 'ignore', timeout: 10_000 });
    busy = spawn('taskset', ['-c', CORES, process.execPath, '-e', 'for (;;) {}'], { stdio: 'ignore' });
  });
  after(async () => {
    if (busy) killAll([busy.pid, ...descendants(busy.pid).map((p) => p.pid)]);
    await session?.close();
  });

  /**
   * The loaded video's sound as the recognition run gets it (its WAV), and as the page's
   * own decoding makes it: the sample counts, read back by polling.
   */
  async function counts(file) {
    await chooseVideo(session, file);
    await session.run(`window.__counts = null;
      Promise.all([import('/vexlo-subtitle/state.js'), import('/vexlo-subtitle/speech/soundJob.js'),
        import('/vexlo-subtitle/speech/audio.js')])
        .then(async ([{ S }, { soundFor, soundPasses }, { decodeAudio }]) => {
          const wav = await soundFor(S.file, () => false);
          const own = await decodeAudio(S.file);
          // The shell's decoding of this file, if the page used it: asked again, it answers with the one it made.
          const file = { name: S.file.name, size: S.file.size, modified: S.file.lastModified };
          const { id } = await window.__shellBridge.invoke('sound_decode', { file });
          const shell = await window.__shellBridge.invoke('sound_status', { id });
          return { wav: (wav.size - 44) / 2, own: own.length, shell: shell.state === 'done' ? shell.samples : shell.state };
        })
        .then((r) => { window.__counts = r; }, (e) => { window.__counts = { error: String(e && e.message || e) }; });
      return null;`);
    return waitFor(() => session.run('return window.__counts'), 180_000, 'the sound');
  }

  /** @type {Array<[string, string]>} */
  const clips = [['speech at 22.05 kHz mono', speech.file], ['a tone at 48 kHz', camera]];
  for (const [what, file] of clips) {
    it(`gives exactly the track's length of ${what}, through the shell and through the page`, async () => {
      const expected = Math.round(trackSeconds(file) * 16000);
      const r = await counts(file);
      assert.equal(r.error, undefined);
      assert.equal(r.shell, r.wav, 'the WAV holds the samples the shell decoded');
      assert.ok(Math.abs(r.wav - expected) <= AAC_FRAME, `the shell: ${r.wav} samples, the track has ${expected}`);
      assert.ok(Math.abs(r.own - expected) <= AAC_FRAME, `the page: ${r.own} samples, the track has ${expected}`);
    });
  }
});
