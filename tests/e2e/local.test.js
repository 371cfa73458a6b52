// The engine on this computer, in Chromium against a fake of the shell's local engine
// commands (fakes/localShell.js) and the faked outside services: the switch in a browser
// and in the desktop app, the model choice, a run that fetches its model and recognises,
// cancel, every message, and a model picked from a folder.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { makeVideo } from '../fixtures/media.js';
import { loadVideo, withWork, drawn, status, seedCues } from './lookKit.js';
import { spokenWorld, ledgerRecord, WATCH_PROGRESS } from './fakes/world.js';
import { localShell } from './fakes/localShell.js';

const SENTENCE = ['Guten', 'Morgen', 'aus', 'Bielefeld.'];
const SHELL = { localEngine: true };
const FREE = 'Kostenlos – läuft auf diesem Rechner';
const FAILED = 'Erkennung fehlgeschlagen: ';

const env = spokenWorld(SENTENCE);

/**
 * The tool page as the desktop app shows it, its shell's local engine faked by `fake`.
 * @param {ReturnType<typeof localShell>} fake
 * @param {{key?: boolean, storage?: Record<string,string>, init?: string}} [o]
 */
function openApp(fake, { key = false, storage, init } = {}) {
  return env.world.open({ key, storage, init, shellInfo: SHELL, bridge: (cmd, args) => fake.answer(cmd, args) });
}

/** The words the shell gives for the speech video: its own spacing, one word without length. */
function shellWords() {
  return env.speech.words.map((w, i) => ({ w: i === 0 ? ' ' + w.text + ' ' : w.text, s: w.start, e: i === 0 ? w.start : w.end }));
}

/** Presses "Untertitel erstellen" and waits until the run has said how it ended. */
async function runLocal(page) {
  await page.evaluate(() => { document.getElementById('msg').textContent = ''; });
  await page.click('#go');
  await page.waitForFunction(() => document.getElementById('tbox').hidden && document.getElementById('msg').textContent !== '');
  return status(page);
}

const engineSwitch = (page) => page.$$eval('#engine button', (bs) => bs.map((b) => ({
  v: b.dataset.v, text: b.textContent, on: b.classList.contains('on'), disabled: b.disabled,
})));
const shown = (page) => page.evaluate(() => ({
  key: !document.getElementById('cloudBox').hidden,
  models: !document.getElementById('localBox').hidden,
  cost: document.getElementById('cost').textContent,
  limit: !document.getElementById('limBar').hidden && !document.getElementById('limRow').hidden,
}));
const options = (page) => page.$$eval('#model option', (os) => os.map((o) => [o.value, o.textContent]));
const cueTexts = (page) => drawn(page).then(() => page.$$eval('#cues .tx', (xs) => xs.map((x) => x.value)));
const calls = (page, prefix = 'local_') => page.evaluate((p) => window.__bridgeCalls.filter((c) => c.cmd.startsWith(p)), prefix);

test('in a browser the switch offers "Auf diesem Rechner" as unavailable, with its hint', async () => {
  for (const storage of [{}, { 'vexlo-subtitle-engine': 'local' }]) {
    const page = await env.world.open({ key: false, storage });
    assert.deepEqual(await engineSwitch(page), [
      { v: 'cloud', text: 'ElevenLabs', on: true, disabled: false },
      { v: 'local', text: 'Auf diesem Rechner', on: false, disabled: true },
    ], JSON.stringify(storage));
    assert.match(await page.textContent('#eHintLocal'), /^Auf diesem Rechner: nur in der Desktop-App/);
    assert.match(await page.textContent('#eHintCloud'), /^ElevenLabs: .*kostet.*Ton geht dafür an ElevenLabs/);
    await page.click('#engine button[data-v="local"]', { force: true });
    assert.equal((await engineSwitch(page))[0].on, true, 'a click on the unavailable button changes nothing');
    const { cost, ...rest } = await shown(page);
    assert.deepEqual(rest, { key: true, models: false, limit: true });
    assert.match(cost, /^Kosten: ca\. \d+,\d+ € pro Stunde Ton$/);
    assert.deepEqual(await calls(page), [], 'no local engine is asked for in a browser');
    await page.context().close();
  }
});

test('in the desktop app the local engine is the default without a key; the choice is kept', async () => {
  const fake = localShell();
  const page = await openApp(fake);
  assert.deepEqual((await engineSwitch(page)).map((b) => [b.v, b.on, b.disabled]), [['cloud', false, false], ['local', true, false]]);
  assert.match(await page.textContent('#eHintLocal'), /^Auf diesem Rechner: kostenlos, und der Ton verlässt den Rechner nicht/);
  assert.deepEqual(await shown(page), { key: false, models: true, cost: FREE, limit: false });
  await page.waitForFunction(() => document.querySelectorAll('#model option').length === 3);
  assert.deepEqual(await options(page), [['tiny', 'Tiny · 78 MB'], ['base', 'Base · 148 MB'], ['small', 'Small · 488 MB']]);
  assert.equal(await page.inputValue('#model'), 'small');
  assert.equal(await page.textContent('#mInfo'), 'Wird vor der ersten Erkennung von Hugging Face geladen (971 MB).');

  // With a video each model says how long it would take here, guessed until a run measures it.
  await loadVideo(page, env.speech.file);
  await page.waitForFunction(() => document.querySelector('#model option').textContent.includes('geschätzt'));
  for (const [, text] of await options(page)) assert.match(text, /^\w+ · \d+ MB · geschätzt 0:\d\d$/);
  assert.match(await page.textContent('#mInfo'), /geschätzt, bis eine Erkennung sie misst\.$/);
  await page.selectOption('#model', 'base');

  await page.click('#engine button[data-v="cloud"]');
  assert.deepEqual(await shown(page), { ...await shown(page), key: true, models: false, limit: true });
  assert.match((await shown(page)).cost, /^Kosten für dieses Video: ca\. /);
  assert.deepEqual(await page.evaluate(() => [localStorage.getItem('vexlo-subtitle-engine'), localStorage.getItem('vexlo-subtitle-model')]),
    ['cloud', 'base']);
  await page.reload();
  assert.deepEqual((await engineSwitch(page)).map((b) => b.on), [true, false], 'the kept choice wins over the default');
  await page.click('#engine button[data-v="local"]');
  await page.waitForFunction(() => document.querySelectorAll('#model option').length === 3);
  assert.equal(await page.inputValue('#model'), 'base', 'the model chosen before');
  await page.context().close();

  // A user with a key keeps ElevenLabs until they choose otherwise.
  const keyed = await openApp(localShell(), { key: true });
  assert.deepEqual((await engineSwitch(keyed)).map((b) => b.on), [true, false]);
  await keyed.context().close();
});

test('a local run fetches its model, recognises on this computer, books nothing and sends nothing to ElevenLabs', async () => {
  const fake = localShell();
  fake.get = {
    steps: [{ phase: 'download', done: 0, total: 971030468 }, { phase: 'download', done: 485515234, total: 971030468 },
      { phase: 'convert', done: 243800983, total: 487601967 }],
    end: { state: 'done', phase: 'convert', done: 487601967, total: 487601967 },
  };
  fake.run = { steps: [{ fraction: 0.2 }, { fraction: 0.6 }], end: { state: 'done', fraction: 1, words: shellWords() } };
  // A key is stored and the local engine chosen: nothing of the run may go to the service.
  const page = await openApp(fake, { key: true, storage: { 'vexlo-subtitle-engine': 'local' }, init: WATCH_PROGRESS });
  await loadVideo(page, env.speech.file);
  await page.fill('#terms', 'Vexlo, Bielefeld');
  assert.equal(await page.textContent('#cost'), FREE);
  env.world.scribe.uploads.length = 0;
  const outside = [];
  page.on('request', (r) => { if (/elevenlabs/.test(new URL(r.url()).hostname)) outside.push(r.url()); });
  let dialog = false;
  await page.exposeFunction('__costDialog', () => { dialog = true; });
  await page.evaluate(() => new MutationObserver(() => { if (document.querySelector('.cmodal')) /** @type {any} */ (window).__costDialog(); })
    .observe(document.body, { childList: true }));

  const msg = await runLocal(page);
  assert.match(msg.text, /^\d+ Untertitel erstellt in 0:\d\d · \d+ Hinweise?\. Text anklicken zum Korrigieren\.$/);
  assert.ok(msg.ok);
  assert.equal(dialog, false, 'no cost dialog');
  assert.equal(await ledgerRecord(page), null, 'nothing booked');
  assert.deepEqual(outside, [], 'no request to ElevenLabs');
  assert.equal(env.world.scribe.uploads.length, 0);

  // What the shell was asked: the model, then the video by what the page knows of it.
  const file = await page.evaluate(() => import('/vexlo-subtitle/state.js').then(({ S }) => ({ name: S.file.name, size: S.file.size, modified: S.file.lastModified })));
  assert.deepEqual((await calls(page)).filter((c) => /get$|recognise$/.test(c.cmd)).map((c) => [c.cmd, c.args]), [
    ['local_model_get', { id: 'small' }],
    ['local_recognise', { file, model: 'small', language: 'de', prompt: 'Vexlo, Bielefeld' }],
  ]);

  // The words are mapped as the service's are, and cut into cues through the same steps.
  assert.equal((await cueTexts(page)).join(' '), SENTENCE.join(' '));
  const heard = await withWork(page, (W) => W.heard);
  assert.deepEqual(heard[0], { w: 'Guten', s: env.speech.words[0].start, e: env.speech.words[0].start + 0.06 });
  assert.deepEqual(heard.slice(1).map((w) => [w.s, w.e]), env.speech.words.slice(1).map((w) => [w.start, w.end]));

  const texts = [...new Set((await page.evaluate(() => window.__prog)).map(([t]) => t))];
  for (const want of ['Modell wird geladen · 0 % (1 MB von 971 MB)', 'Modell wird geladen · 50 % (486 MB von 971 MB)', 'Modell wird vorbereitet · 49 %']) {
    assert.ok(texts.includes(want), `"${want}" in ${JSON.stringify(texts)}`);
  }
  assert.ok(texts.some((t) => /^Erkennung auf diesem Rechner · 60 % · noch ca\. \d+:\d\d$/.test(t)), JSON.stringify(texts));

  // The list says the model is here now; a second run with a script fetches nothing and places it.
  await page.waitForFunction(() => document.getElementById('mInfo').textContent.startsWith('Ist auf diesem Rechner.'));
  assert.match((await options(page)).at(-1)[1], /^Small · 488 MB · ca\. 0:\d\d$/, 'the measured speed is shown');
  await page.fill('#script', 'Guten Morgen aus Bielefeld!');
  const second = await runLocal(page);
  assert.match(second.text, / · \d+ % deines Textes sicher zugeordnet · \d+ Hinweise?\./);
  assert.equal((await calls(page)).filter((c) => c.cmd === 'local_model_get').length, 1);
  await page.context().close();
});

test('cancel stops a local run at once and changes nothing; the page stays usable meanwhile', async () => {
  for (const during of ['download', 'recognition']) {
    const fake = localShell();
    if (during === 'recognition') fake.models[2].installed = true;
    fake.get = { steps: [{ phase: 'download', done: 1e8, total: 971030468 }], end: { state: 'done' }, hold: true };
    fake.run = { steps: [{ fraction: 0.3 }], end: { state: 'done', words: shellWords() }, hold: true };
    const page = await openApp(fake);
    await loadVideo(page, env.speech.file);
    const before = [{ s: 0.5, e: 1.5, t: 'Von Hand' }];
    await seedCues(page, before);
    await page.evaluate(() => { document.getElementById('msg').textContent = ''; });
    await page.click('#go');
    await page.waitForFunction((d) => (d === 'download' ? /^Modell wird geladen · 10 %/ : /^Erkennung auf diesem Rechner · 30 %/)
      .test(document.getElementById('ttxt').textContent), during);
    // The page answers while the shell works.
    await page.fill('#terms', 'Vexlo');
    assert.equal(await page.inputValue('#terms'), 'Vexlo');
    const polls = fake.polls;
    await page.click('#tcancel');
    await page.waitForFunction(() => document.getElementById('tbox').hidden);
    assert.deepEqual(await status(page), { text: 'Abgebrochen. Es wurde nichts berechnet.', err: false, ok: false }, during);
    assert.deepEqual(fake.cancels.map((c) => c.cmd), [during === 'download' ? 'local_model_cancel' : 'local_recognise_cancel']);
    assert.ok(fake.cancels[0].polls <= polls + 1, `the cancel went out at once, not after further statuses (${during})`);
    assert.deepEqual(await withWork(page, (W) => W.cues), before, during);
    assert.equal(await page.$eval('#go', (b) => /** @type {HTMLButtonElement} */ (b).disabled), false);
    assert.equal(await ledgerRecord(page), null);
    await page.context().close();
  }
});

test('every failure of a local run says what to do, in German, and changes nothing', async () => {
  const CHECKSUM = 'Das geladene Modell ist beschädigt (die Prüfsumme stimmt nicht) und wurde gelöscht. Bitte noch einmal versuchen.';
  const BROKEN = 'Der Download des Modells ist abgebrochen. Bitte die Internetverbindung prüfen und noch einmal versuchen – er geht dann dort weiter, wo er stehen geblieben ist.';
  const FULL = 'Auf dem Datenträger ist kein Platz mehr für das Modell (es braucht noch 971 MB). Bitte Platz schaffen und noch einmal versuchen.';
  const NOT_WHISPER = 'Das ist kein Whisper-Modell. Bitte einen Ordner wählen, der eine whisper.cpp-Modelldatei (.bin) enthält oder ein Hugging-Face-Whisper-Modell (config.json, vocab.json und model.safetensors).';
  const NOT_HERE = 'Das Modell ist noch nicht auf diesem Rechner. Bitte noch einmal „Untertitel erstellen“ drücken; es wird dann geladen.';
  /** @type {Array<[string, (f: ReturnType<typeof localShell>) => void, string]>} */
  const rows = [
    ['a checksum mismatch', (f) => { f.get = { steps: [], end: { state: 'failed', error: CHECKSUM } }; }, CHECKSUM],
    ['a broken download', (f) => { f.get = { steps: [], end: { state: 'failed', error: BROKEN } }; }, BROKEN],
    ['a full disk', (f) => { f.get = { steps: [], end: { state: 'failed', error: FULL } }; }, FULL],
    ['a model that is no Whisper model', (f) => { f.get = { steps: [], end: { state: 'failed', phase: 'convert', error: NOT_WHISPER } }; }, NOT_WHISPER],
    ['a failure without words', (f) => { f.get = { steps: [], end: { state: 'failed' } }; }, 'Das Modell ließ sich nicht laden. Bitte noch einmal versuchen.'],
    ['the shell without the model', (f) => { f.models[2].installed = true; f.refuse.local_recognise = NOT_HERE; }, FAILED + NOT_HERE],
    ['the shell finds no sound', (f) => { f.models[2].installed = true; f.run = { steps: [], end: { state: 'failed', error: 'Das Video hat keinen Ton.' } }; },
      FAILED + 'Das Video hat keinen Ton.'],
    ['a recognition failure without words', (f) => { f.models[2].installed = true; f.run = { steps: [], end: { state: 'failed' } }; },
      FAILED + 'Unbekannter Fehler. Bitte noch einmal versuchen.'],
  ];
  const fake = localShell();
  const page = await openApp(fake);
  await loadVideo(page, env.speech.file);
  const before = [{ s: 0.5, e: 1.5, t: 'Vorher' }];
  await seedCues(page, before);
  for (const [what, set, want] of rows) {
    fake.models = localShell().models;
    fake.run = { steps: [], end: { state: 'done', words: shellWords() } };
    set(fake);
    const msg = await runLocal(page);
    assert.deepEqual(msg, { text: want, err: true, ok: false }, what);
    assert.doesNotMatch(msg.text, /null|undefined/, what);
    assert.deepEqual(await withWork(page, (W) => W.cues), before, what);
  }
  await page.context().close();
});

test('a video without sound says so before the shell is asked to recognise', async () => {
  const fake = localShell();
  fake.models[2].installed = true;
  const page = await openApp(fake);
  await loadVideo(page, makeVideo({ dur: 2 }));
  // The page's own decoding of the sound finds that there is none.
  const end = Date.now() + 60000;
  while (!(await page.evaluate(() => import('/vexlo-subtitle/facts.js').then((m) => m.videoFacts().peaks?.noSound === true)))) {
    assert.ok(Date.now() < end, 'the page found out that the video has no sound');
    await page.waitForTimeout(100);
  }
  assert.deepEqual(await runLocal(page), { text: 'Das Video hat keinen Ton. Bitte ein Video mit Tonspur wählen.', err: true, ok: false });
  assert.deepEqual((await calls(page)).filter((c) => c.cmd === 'local_recognise'), []);
  await page.context().close();
});

test('"Modell aus Ordner wählen …" makes the picked model the custom one', async () => {
  const fake = localShell();
  const page = await openApp(fake);
  await page.waitForFunction(() => document.querySelectorAll('#model option').length === 3);
  const mMsg = () => page.$eval('#mMsg', (m) => ({ text: m.textContent, err: m.classList.contains('err'), ok: m.classList.contains('ok') }));

  // A closed chooser starts nothing; a folder without a model says so.
  await page.click('#pickModel');
  await page.waitForFunction(() => !/** @type {HTMLButtonElement} */ (document.getElementById('pickModel')).disabled);
  assert.deepEqual(await mMsg(), { text: '', err: false, ok: false });
  fake.refuse.local_model_pick = 'Das ist kein Whisper-Modell. Bitte einen anderen Ordner wählen.';
  await page.click('#pickModel');
  await page.waitForFunction(() => document.getElementById('mMsg').textContent !== '');
  assert.deepEqual(await mMsg(), { text: 'Das ist kein Whisper-Modell. Bitte einen anderen Ordner wählen.', err: true, ok: false });

  fake.pick = { steps: [{ phase: 'convert', done: 1e8, total: 4e8 }, { phase: 'convert', done: 3e8, total: 4e8 }], end: { state: 'done' } };
  await page.click('#pickModel');
  await page.waitForFunction(() => document.getElementById('mMsg').classList.contains('ok'));
  assert.deepEqual(await mMsg(), { text: '✓ whisper-small-de ist bereit (488 MB).', err: false, ok: true });
  assert.deepEqual((await options(page)).at(-1), ['custom', 'Eigenes Modell: whisper-small-de · 488 MB']);
  assert.equal(await page.inputValue('#model'), 'custom');
  assert.equal(await page.evaluate(() => localStorage.getItem('vexlo-subtitle-model')), 'custom');
  assert.equal(await page.evaluate(() => document.getElementById('mbox').hidden), true);

  // The next run recognises with it.
  fake.run = { steps: [], end: { state: 'done', words: shellWords() } };
  await loadVideo(page, env.speech.file);
  assert.match((await runLocal(page)).text, /Untertitel erstellt/);
  assert.equal((await calls(page)).find((c) => c.cmd === 'local_recognise').args.model, 'custom');
  await page.context().close();
});
