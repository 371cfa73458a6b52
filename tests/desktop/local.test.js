// Recognition on this computer in the real shell: the smallest model fetched through
// the app from the model hub (passed on by a loopback hub that records what it served,
// so that progress, the pinned bytes and "no second download" can be seen), a German
// clip spoken by espeak-ng recognised with its key words in order, free and without a
// request to ElevenLabs, silence and a steady tone without words, a checksum mismatch
// and a broken model file that each say so and leave no file, and a cancel that
// changes nothing. One user and one download for the whole file; the machine's HF_*
// variables reach the app (and the loopback hub's own requests).
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

import { freshUser, openSession, toolPageLoaded, waitFor, descendants, x } from './shell.js';
import { chooseVideo, seedCues } from './tool.js';
import { startHub } from './hub.js';
import { makeVideo } from '../fixtures/media.js';

/** A download from a cold cache takes a while; nothing here waits longer. */
const DOWNLOAD_MS = 12 * 60_000;
const RUN_MS = 5 * 60_000;
const FREE = 'Kostenlos – läuft auf diesem Rechner';
const NO_SPEECH = 'Im Video wurde keine Sprache erkannt. Stimmt die Sprache links?';
const CANCELLED = 'Abgebrochen. Es wurde nichts berechnet.';

// Slow and clear enough for tiny, the smallest model, to hear its key words.
const CLIP = 'Guten Morgen. Heute scheint die Sonne in Berlin. Am Abend regnet es vielleicht.';
const KEY_WORDS = ['guten', 'morgen', 'heute', 'berlin', 'abend', 'vielleicht'];
// A minute of speech: long enough to cancel while it is being heard.
const TALK = Array.from({ length: 6 }, () => CLIP).join(' ');

// The files of openai/whisper-tiny the app must fetch, as its catalogue pins them.
const TINY = {
  revision: '169d4a4341b33bc18d8881c4b69c2e104e1cc0af',
  files: {
    'config.json': 'ffdccec4f3211f4c63310f2b7098f309fe70f3952cedc5e4d11e43f5b2379b98',
    'vocab.json': '8f680bba319e01a653d2e8a5dbc17a9157179e0576e6ce74ce0c06356c6e24f9',
    'preprocessor_config.json': '9b5cd03a36fbb8a627c64d98a5b5b126ead95a77720723944487311f0110b666',
    'model.safetensors': '7ebd0e69e78190ffe1438491fa05cc1f5c1aa3a4c4db3bc1723adbb551ea2395',
  },
};
const BASE_CONFIG = '/openai/whisper-base/resolve/e37978b90ca9030d5170a5c07aadb050351a65bb/config.json';

/** Every file below `dir`, as paths relative to it. */
function filesBelow(dir) {
  if (!existsSync(dir)) return [];
  return readdirSync(dir, { recursive: true, withFileTypes: true })
    .filter((e) => e.isFile())
    .map((e) => join(e.parentPath ?? e.path, e.name).slice(dir.length + 1))
    .sort();
}

/** Words as the cues hold them: lower case, without punctuation. */
const wordsOf = (texts) => texts.join(' ').toLowerCase().replace(/[^\p{L}\s]/gu, ' ').split(/\s+/).filter(Boolean);

/** Whether `wanted` occur in `words` in this order (others may stand between them). */
function inOrder(words, wanted) {
  let at = 0;
  for (const w of words) if (w === wanted[at]) at++;
  return at === wanted.length;
}

describe('recognition on this computer in the real shell', () => {
  let hub;
  let user;
  let session;
  let models;
  const clip = makeVideo({ dur: 9, speech: CLIP, speed: 120 });
  const talk = makeVideo({ dur: 62, speech: TALK, speed: 120 });
  const silence = makeVideo({ dur: 10, silence: true });
  const tone = makeVideo({ dur: 10, tone: true });
  const videos = [clip, talk, silence, tone];

  /** The app for the user, with the videos handed to it on its command line. */
  async function start() {
    session = await openSession({ ...user.env, HF_ENDPOINT: hub.endpoint }, undefined, videos);
    await toolPageLoaded(session);
    await waitFor(() => session.run(`return document.querySelectorAll('#model option').length >= 3`), 60000, 'the model list');
  }

  before(async () => {
    hub = await startHub();
    user = freshUser();
    models = join(user.dataHome, 'vexlo-subtitle', 'models');
    await start();
  });
  after(async () => {
    await session?.close();
    await hub?.close();
  });

  /** Chooses a model as the user does in the select. @param {string} id */
  const useModel = (id) => session.run(`const s = document.getElementById('model');
    s.value = arguments[0]; s.dispatchEvent(new Event('change', { bubbles: true })); return s.value`, id);

  /**
   * Presses "Untertitel erstellen" and waits until the run has said how it ended: the
   * status line and every progress text shown meanwhile. `during(text)` is called with
   * each new progress text while the run goes on.
   */
  async function run(during) {
    await session.run(`window.__prog = [];
      document.getElementById('msg').textContent = '';
      window.__progWatch?.disconnect();
      const t = document.getElementById('ttxt');
      window.__progWatch = new MutationObserver(() => window.__prog.push(t.textContent));
      window.__progWatch.observe(t, { childList: true, characterData: true, subtree: true });
      document.getElementById('go').click();
      return null;`);
    let seen = 0;
    const end = await waitFor(async () => {
      const now = await session.run(`return { prog: window.__prog, done: document.getElementById('tbox').hidden,
        text: document.getElementById('msg').textContent, cls: document.getElementById('msg').className }`);
      for (; seen < now.prog.length; seen++) await during?.(now.prog[seen]);
      return now.done && now.text ? now : null;
    }, DOWNLOAD_MS, 'the end of the run');
    return { text: end.text, err: end.cls.includes('err'), progress: end.prog };
  }

  /** The cue texts of the work. */
  const cueTexts = () => session.runAsync(`const done = arguments[0];
    import('/vexlo-subtitle/work.js').then((m) => done(m.getState().cues.map((c) => c.t)), (e) => done(String(e)));`);

  it('fetches the smallest model through the app with its progress and the pinned bytes, and never again', async () => {
    await chooseVideo(session, clip);
    assert.equal(await useModel('tiny'), 'tiny');
    const ended = await run();
    assert.equal(ended.err, false, ended.text);
    assert.match(ended.text, /^\d+ Untertitel erstellt in /);

    // Progress while it came: the share and the bytes, rising; then the conversion.
    const fetched = ended.progress.map((t) => /^Modell wird geladen · (\d+) % \(.* von 152 MB\)$/.exec(t)).filter(Boolean).map((m) => Number(m[1]));
    assert.ok(fetched.length >= 2, JSON.stringify(ended.progress));
    assert.deepEqual(fetched, [...fetched].sort((a, b) => a - b), 'the share only rises');
    assert.ok(ended.progress.some((t) => /^Modell wird vorbereitet · \d+ %$/.test(t)), JSON.stringify(ended.progress));
    assert.ok(ended.progress.some((t) => /^Erkennung auf diesem Rechner · \d+ % · noch ca\. \d+:\d\d$/.test(t)));

    // Exactly the pinned files of the pinned commit, each whole and with its SHA-256.
    const got = hub.of('openai/whisper-tiny');
    assert.deepEqual(got.map((s) => s.path).sort(), Object.keys(TINY.files).map((f) => `/openai/whisper-tiny/resolve/${TINY.revision}/${f}`).sort());
    for (const s of got) {
      assert.equal(s.status, 200, s.path);
      assert.equal(s.sha256, TINY.files[s.path.split('/').pop()], s.path);
    }
    // Only the engine's model stays: no checkpoint, no partial file.
    assert.deepEqual(filesBelow(models), ['speeds.json', 'tiny/model.bin']);
    assert.ok(statSync(join(models, 'tiny/model.bin')).size > 20e6);
    assert.ok(inOrder(wordsOf(await cueTexts()), KEY_WORDS), JSON.stringify(await cueTexts()));

    // A second run, and a second start of the app, fetch nothing.
    const requests = hub.served.length;
    assert.match((await run()).text, /^\d+ Untertitel erstellt in /);
    await session.close();
    await start();
    await chooseVideo(session, clip);
    assert.equal(await session.run(`return document.getElementById('model').value`), 'tiny', 'the model chosen before');
    const again = await run();
    assert.match(again.text, /^\d+ Untertitel erstellt in /);
    assert.equal(again.progress.filter((t) => t.startsWith('Modell wird')).length, 0, JSON.stringify(again.progress));
    assert.equal(hub.served.length, requests, 'no request to the hub');
  });

  it('recognises a German clip: its key words in order, free, nothing booked, nothing sent to ElevenLabs', async () => {
    // A key is stored, so the service could be used; the engine chosen is this computer.
    await session.run(`localStorage.setItem('ob-api-keys', JSON.stringify([{ id: 'k1', p: 'elevenlabs', key: 'sk_test_0123456789abcdef', label: 'ElevenLabs' }]));
      localStorage.setItem('vexlo-subtitle-engine', 'local');
      setTimeout(() => location.reload(), 0); return null;`);
    await waitFor(() => session.run(`return !window.__prog`).catch(() => false), 30000, 'the page to reload');
    await toolPageLoaded(session);
    await waitFor(() => session.run(`return document.querySelectorAll('#model option').length >= 3`), 60000, 'the model list');
    assert.equal(await session.run(`return document.querySelector('#engine button.on')?.dataset.v`), 'local');
    await chooseVideo(session, clip);
    assert.equal(await session.run(`return document.getElementById('cost').textContent`), FREE);
    const ledger = await session.run(`performance.clearResourceTimings(); performance.setResourceTimingBufferSize(100000);
      return localStorage.getItem('vexlo-subtitle-spend')`);

    const ended = await run();
    assert.equal(ended.err, false, ended.text);
    const texts = await cueTexts();
    assert.ok(inOrder(wordsOf(texts), KEY_WORDS), `the key words in order: ${JSON.stringify(texts)}`);
    assert.equal(await session.run(`return document.getElementById('cost').textContent`), FREE);
    assert.equal(await session.run(`return localStorage.getItem('vexlo-subtitle-spend')`), ledger, 'nothing booked');
    assert.equal(await session.run(`return document.querySelector('.cmodal')`), null, 'no cost dialog');
    // Every request the page made during the run, as the web engine recorded it.
    const hosts = await session.run(`return performance.getEntriesByType('resource').map((e) => new URL(e.name).host)`);
    assert.deepEqual(hosts.filter((h) => /elevenlabs/i.test(h)), [], JSON.stringify(hosts));
  });

  it('hears no words in ten seconds of silence or a steady tone, and says so', async () => {
    for (const video of [silence, tone]) {
      await chooseVideo(session, video);
      const ended = await run();
      assert.deepEqual({ text: ended.text, err: ended.err }, { text: NO_SPEECH, err: true }, video);
      assert.deepEqual(await cueTexts(), [], video);
    }
  });

  it('says so when a download fails its checksum, and leaves no file', async () => {
    // The mirror sends other bytes of the same size for a file of base.
    hub.alter(BASE_CONFIG, (bytes) => Buffer.from(bytes.toString('latin1').replace('whisper', 'whispar'), 'latin1'));
    await chooseVideo(session, clip);
    await useModel('base');
    const ended = await run();
    assert.deepEqual({ text: ended.text, err: ended.err },
      { text: 'Das geladene Modell ist beschädigt (die Prüfsumme stimmt nicht) und wurde gelöscht. Bitte noch einmal versuchen.', err: true });
    assert.deepEqual(filesBelow(join(models, 'base')), [], 'nothing of base is left');
    await useModel('tiny');
  });

  it('says so when a picked model file is broken, and leaves no file', async () => {
    const folder = join(user.home, 'kaputtes-modell');
    mkdirSync(folder, { recursive: true });
    // A whisper.cpp file cut short: its header is right, its tensors are not all there.
    const tinyModel = readFileSync(join(models, 'tiny/model.bin'));
    writeFileSync(join(folder, 'ggml-tiny.bin'), tinyModel.subarray(0, tinyModel.length >> 1));
    await session.run(`document.getElementById('mMsg').textContent = ''; document.getElementById('pickModel').click(); return null;`);
    // The shell's folder chooser: the path typed into its location field, then chosen.
    const dialog = await waitFor(() => {
      try {
        return x('xdotool', 'search', '--onlyvisible', '--name', '^Ordner mit einem Whisper-Modell wählen$').split('\n')[0];
      } catch {
        return null;
      }
    }, 30000, 'the folder chooser');
    // The keys go to the chooser once it has the focus; GTK shows its location field and
    // completes the typed path before it takes Return.
    x('xdotool', 'windowactivate', '--sync', dialog);
    x('xdotool', 'key', 'ctrl+l');
    await sleep(300);
    x('xdotool', 'type', '--delay', '20', folder);
    await sleep(500);
    x('xdotool', 'key', 'Return');
    const said = await waitFor(() => session.run(`const m = document.getElementById('mMsg');
      return m.textContent && { text: m.textContent, err: m.classList.contains('err') }`), 60000, 'the message of the pick');
    assert.deepEqual(said, { text: 'Die gewählte Modelldatei ist beschädigt oder unvollständig. Bitte eine vollständige whisper.cpp-Modelldatei wählen.', err: true });
    assert.deepEqual(filesBelow(join(models, 'custom')), [], 'no custom model and no partial file');
    assert.deepEqual(await session.run(`return [...document.querySelectorAll('#model option')].map((o) => o.value)`), ['tiny', 'base', 'small']);
  });

  it('cancels a run at once and changes nothing', async () => {
    await chooseVideo(session, talk);
    const before = [{ s: 0.5, e: 2, t: 'Von Hand geschrieben' }];
    await seedCues(session, before);
    const working = () => descendants(session.appPid()).filter((p) => p.name === 'vexlo-media');
    let asked = 0;
    const ended = await run(async (text) => {
      if (asked || !/^Erkennung auf diesem Rechner · \d+ %/.test(text) || working().length === 0) return;
      asked = Date.now();
      await session.run(`document.getElementById('tcancel').click(); return null;`);
      await waitFor(() => working().length === 0, 1000, 'the media process to end within a second');
    });
    assert.ok(asked, `the run was cancelled while it recognised: ${JSON.stringify(ended.progress)}`);
    assert.deepEqual({ text: ended.text, err: ended.err }, { text: CANCELLED, err: false });
    assert.deepEqual(await cueTexts(), before.map((c) => c.t));
    assert.equal(await session.run(`return document.getElementById('go').disabled`), false);
  });
});
