// The recognition run in Chromium, against a fake speech service on the wire: a video
// with real speech to a cue list, progress and cancel, every failure row, and the
// bookkeeping that only a delivered answer may touch. The sound extraction itself is
// in sound.test.js.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spokenVideo, makeVideo, delayedSpeech } from '../fixtures/media.js';
import { loadVideo, withS, withWork, seedCues, seedWork, drawn, status } from './lookKit.js';
import { startWorld, pressGo, runOnce, confirmAndWait, ledgerRecord, WATCH_PROGRESS } from './fakes/world.js';
import { detail } from './fakes/scribe.js';

const SENTENCE = ['Hallo', 'und', 'willkommen', 'bei', 'Vexlo.', 'Heute', 'zeigen', 'wir', 'Untertitel.'];
const KEY_MSG = 'ElevenLabs lehnt den Key ab. Bitte links „Ändern“ und den Key neu eingeben (Zugriff auf Speech to Text erlauben).';
const CREDIT_MSG = 'Dein ElevenLabs-Guthaben reicht nicht. Bitte bei ElevenLabs aufladen.';
const FAILED = 'Erkennung fehlgeschlagen: ';

let world;
let speech;
before(async () => {
  world = await startWorld();
  speech = spokenVideo(SENTENCE);
});
after(() => world?.stop());

/** A page with the speech video loaded and the fake set to that speech. */
async function ready(opts) {
  world.scribe.words = speech.words;
  world.scribe.plan = [];
  const page = await world.open(opts);
  await loadVideo(page, speech.file);
  return page;
}

const cueTexts = (page) => drawn(page).then(() => page.$$eval('#cues .tx', (xs) => xs.map((x) => x.value)));
const idle = (page) => page.evaluate(() => ({
  boxHidden: document.getElementById('tbox').hidden,
  bar: document.getElementById('tbar').style.width,
  goDisabled: document.getElementById('go').disabled,
}));

test('a video with speech becomes subtitles; the request on the wire is what the service expects', async () => {
  const page = await ready({ init: WATCH_PROGRESS });
  world.scribe.plan = [{ delay: 700 }]; // the service "works" for a moment: the waiting stretch shows
  world.scribe.uploads.length = 0;
  await page.fill('#terms', 'Vexlo, Bielefeld; zwei Wörter');
  const est = await page.$eval('.costbox b', (b) => b.textContent);

  const msg = await runOnce(page);
  assert.match(msg.text, /^\d+ Untertitel erstellt in 0:\d\d · \d+ Hinweise?\. Text anklicken zum Korrigieren\.$/);
  assert.ok(msg.ok);

  const [up] = world.scribe.uploads;
  assert.equal(world.scribe.uploads.length, 1);
  assert.deepEqual(up.problems, [], 'the fake found nothing wrong with the upload (fields, WAV, speech where the words are)');
  assert.deepEqual(up.fields.map((f) => f.name),
    ['model_id', 'file', 'timestamps_granularity', 'tag_audio_events', 'language_code', 'keyterms', 'keyterms', 'keyterms']);
  assert.equal(up.language, 'de');
  assert.deepEqual(up.keyterms, ['Vexlo', 'Bielefeld', 'zwei Wörter']);
  assert.equal(up.key, world.scribe.key);
  assert.ok(Math.abs(up.seconds - speech.dur) < 0.05, `WAV of ${up.seconds} s for ${speech.dur} s of video`);
  assert.equal(up.bytes, 44 + 2 * Math.round(up.seconds * 16000));

  // The words come back as cues that hold every word, in order, timed by the speech.
  assert.equal((await cueTexts(page)).join(' '), SENTENCE.join(' '));
  const st = { ...await withWork(page, (W) => ({ heard: W.heard, words: W.words === W.heard, cues: W.cues, edited: W.edited })),
    running: await withS(page, (S) => S.running) };
  assert.deepEqual(st.heard.map((w) => w.w), SENTENCE);
  st.heard.forEach((w, i) => assert.ok(Math.abs(w.s - speech.words[i].start) < 1e-9, `start of ${w.w}`));
  assert.ok(st.words);
  assert.equal(st.cues[0].s, 0.6);
  assert.equal(st.edited, false);
  assert.equal(st.running, false);
  assert.deepEqual(await idle(page), { boxHidden: true, bar: '0px', goDisabled: false });

  // Progress: decoding at 0, sending from 3 to 40, waiting above 40, done at 100; never backwards.
  const prog = await page.evaluate(() => window.__prog);
  const texts = [...new Set(prog.map(([t]) => t))];
  for (const t of ['Ton wird aus dem Video gelesen …', 'Ton wird an ElevenLabs gesendet …', 'Ton wird gesendet · 100 %', 'ElevenLabs erkennt die Sprache …', 'Fertig']) {
    assert.ok(texts.includes(t), `progress text "${t}" in ${JSON.stringify(texts)}`);
  }
  const widths = prog.map(([, w]) => w);
  while (widths.at(-1) === 0) widths.pop(); // the reset when the box closes
  for (let i = 1; i < widths.length; i++) assert.ok(widths[i] >= widths[i - 1], `bar went back: ${widths}`);
  assert.ok(widths.some((w) => w > 40 && w < 97), 'the waiting stretch moved the bar');

  // Booked once, the estimate shown before the run, in this month.
  const rec = await ledgerRecord(page);
  const eur = await page.evaluate(async (d) => {
    const { PRICE } = await import('/vexlo-subtitle/speech/cost.js');
    return (d / 3600) * (PRICE.usdH + PRICE.termsH) * PRICE.fx;
  }, await page.evaluate(() => document.getElementById('vid').duration));
  assert.ok(Math.abs(rec.eur - eur) < 1e-12, `${rec.eur} booked, ${eur} estimated (${est})`);
  assert.match(rec.m, /^\d{4}-\d\d$/);
  await page.context().close();
});

test('automatic language sends no language code; an answer without words books and says so', async () => {
  const page = await ready();
  world.scribe.words = [];
  world.scribe.uploads.length = 0;
  await page.selectOption('#lang', '');
  await seedCues(page, [{ s: 0, e: 1, t: 'alt' }]);
  const msg = await runOnce(page);
  assert.deepEqual(msg, { text: 'Im Video wurde keine Sprache erkannt. Stimmt die Sprache links?', err: true, ok: false });
  assert.deepEqual(world.scribe.uploads[0].fields.map((f) => f.name), ['model_id', 'file', 'timestamps_granularity', 'tag_audio_events']);
  assert.deepEqual(await withWork(page, (W) => [W.cues, W.heard, W.words]), [[], [], []]);
  assert.ok((await ledgerRecord(page)).eur > 0, 'the answer arrived, so it is booked');
  await page.context().close();
});

test('with a script in the box the words take its spelling and the message names the share placed', async () => {
  const page = await ready();
  await page.fill('#script', 'Hallo und willkommen bei Vexlo! Heute zeigen wir Untertitel.');
  const msg = await runOnce(page);
  assert.match(msg.text, /^\d+ Untertitel erstellt in 0:\d\d · \d+ % deines Textes sicher zugeordnet · \d+ Hinweise?\. Text anklicken zum Korrigieren\.$/);
  assert.match((await cueTexts(page)).join(' '), /Vexlo!/);
  await page.context().close();
});

test('every failure ends in its message, books nothing and leaves the cues as they were', async () => {
  // The page's 30-minute time-out is recorded, and shortened for the time-out row so it does not wait half an hour.
  const page = await ready({
    init: `{ const d = Object.getOwnPropertyDescriptor(XMLHttpRequest.prototype, 'timeout');
      window.__timeouts = [];
      Object.defineProperty(XMLHttpRequest.prototype, 'timeout', { configurable: true, get() { return d.get.call(this); },
        set(v) { window.__timeouts.push(v); d.set.call(this, window.__shortTimeout ? 500 : v); } }); }`,
  });
  const before = [{ s: 0.5, e: 1.5, t: 'Vorher' }];
  await seedCues(page, before);
  /** @type {Array<[import('./fakes/scribe.js').Step, string]>} */
  const rows = [
    [{ status: 401, body: detail('invalid_api_key', 'Invalid API key') }, KEY_MSG],
    [{ status: 401, body: detail('quota_exceeded', 'This request exceeds your remaining balance.') }, CREDIT_MSG],
    [{ status: 402, body: detail('payment_required', 'Payment required') }, CREDIT_MSG],
    [{ status: 429, body: detail('too_many_requests', 'You exceeded your Quota for today') }, CREDIT_MSG],
    [{ status: 400, body: { detail: 'Not enough credits' } }, CREDIT_MSG],
    [{ status: 500, body: detail('internal_error', 'Interner Fehler beim Dienst') }, FAILED + 'Interner Fehler beim Dienst'],
    [{ status: 400, body: { detail: { status: 'invalid_file' } } }, FAILED + 'invalid_file'],
    [{ status: 422, body: { detail: [{ loc: ['body', 'file'], msg: 'field required', type: 'value_error.missing' }] } }, FAILED + 'Fehler 422'],
    [{ status: 503, body: '' }, FAILED + 'Fehler 503'],
    [{ status: 200, body: '<html>kein JSON</html>' }, FAILED + 'Fehler 200'],
    [{ destroy: true, sticky: true }, FAILED + 'Keine Verbindung zu ElevenLabs. Bitte Internet prüfen.'],
    [{ hold: true }, FAILED + 'ElevenLabs antwortet nicht. Bitte später noch einmal versuchen.'],
  ];
  for (const [step, want] of rows) {
    world.scribe.plan = [step];
    await page.evaluate((short) => { window.__shortTimeout = short; }, Boolean(step.hold));
    const msg = await runOnce(page);
    const label = JSON.stringify(step);
    assert.deepEqual(msg, { text: want, err: true, ok: false }, label);
    assert.equal(await ledgerRecord(page), null, `nothing booked after ${label}`);
    assert.deepEqual(await withWork(page, (W) => W.cues), before, `cues kept after ${label}`);
    assert.deepEqual(await idle(page), { boxHidden: true, bar: '0px', goDisabled: false }, label);
  }
  assert.ok((await page.evaluate(() => window.__timeouts)).every((v) => v === 1800000), 'the page asks for 30 minutes');
  await page.context().close();
});

test('cancel during the upload stops at once, books nothing and keeps the corrected cues', async () => {
  // Minutes of silence after the speech make the upload big enough to still be in flight.
  const long = spokenVideo(SENTENCE.slice(0, 3), { tail: 240, w: 160, h: 90 });
  world.scribe.words = long.words;
  world.scribe.plan = [];
  const page = await world.open();
  await loadVideo(page, long.file);
  await runOnce(page);
  const booked = await ledgerRecord(page);
  await page.fill('#cues .tx >> nth=0', 'Korrigiert');
  const kept = await withWork(page, (W) => ({ cues: W.cues, heard: W.heard, edited: W.edited }));
  assert.equal(kept.edited, true);

  world.scribe.plan = [{ slow: true }];
  const arrived = world.scribe.nextUpload();
  page.once('dialog', (d) => d.accept()); // "Neu erstellen? …" because of the correction
  await pressGo(page);
  await page.click('.cmodal .cyes');
  await arrived;
  await page.waitForFunction(() => /^Ton wird gesendet · \d+ %$/.test(document.getElementById('ttxt').textContent));
  const during = await page.evaluate(() => document.getElementById('ttxt').textContent);
  assert.notEqual(during, 'Ton wird gesendet · 100 %', 'still uploading when cancelled');
  assert.equal(await withS(page, (S) => S.running), true);
  await page.click('#tcancel');
  await page.waitForFunction(() => document.getElementById('tbox').hidden);

  assert.deepEqual(await status(page), { text: 'Abgebrochen. Es wurde nichts berechnet.', err: false, ok: false });
  assert.deepEqual(await ledgerRecord(page), booked, 'no second booking');
  assert.deepEqual(await withWork(page, (W) => ({ cues: W.cues, heard: W.heard, edited: W.edited })), kept);
  assert.equal(await withS(page, (S) => S.running), false);
  await page.context().close();
});

test('a video without sound says so and sends nothing', async () => {
  const page = await world.open();
  await loadVideo(page, makeVideo({ dur: 2 }));
  world.scribe.uploads.length = 0;
  const msg = await runOnce(page);
  assert.deepEqual(msg, { text: FAILED + 'Dieses Video hat keine Tonspur.', err: true, ok: false });
  assert.equal(world.scribe.uploads.length, 0);
  assert.equal(await ledgerRecord(page), null);
  await page.context().close();
});

test('a sound this engine cannot read names its format and sends nothing', async () => {
  // AC-3: neither Chromium's WebCodecs nor its own sound decoding takes it.
  const page = await world.open();
  await loadVideo(page, delayedSpeech({ acodec: 'ac3' }));
  world.scribe.uploads.length = 0;
  const msg = await runOnce(page);
  assert.deepEqual(msg, {
    text: FAILED + 'Der Ton dieses Videos (AC-3) kann hier nicht gelesen werden. Bitte das Video mit AAC-Ton speichern und noch einmal wählen.',
    err: true, ok: false,
  });
  assert.equal(world.scribe.uploads.length, 0);
  assert.equal(await ledgerRecord(page), null);
  await page.context().close();
});

test('the run refuses to start without a video, without a key, or while an export runs', async () => {
  const noKey = await world.open({ key: false });
  await noKey.click('#go', { force: true }); // disabled without a video: the click does nothing
  assert.equal((await status(noKey)).text, '');
  await loadVideo(noKey, speech.file);
  await noKey.evaluate(() => window.scrollTo(0, document.body.scrollHeight));
  await noKey.click('#go');
  assert.deepEqual(await status(noKey), { text: 'Bitte zuerst links deinen ElevenLabs-Key eingeben.', err: true, ok: false });
  assert.equal(await noKey.evaluate(() => document.activeElement?.id), 'kIn');
  await noKey.waitForFunction(() => {
    const r = document.getElementById('keyBox').getBoundingClientRect();
    return r.top >= 0 && r.bottom <= innerHeight;
  });
  assert.equal(await noKey.$('.cmodal'), null);
  await noKey.context().close();

  const page = await world.open();
  await withS(page, (S) => { S.file = null; });
  await page.$eval('#go', (b) => { b.disabled = false; b.click(); });
  assert.deepEqual(await status(page), { text: 'Bitte zuerst ein Video wählen.', err: true, ok: false });
  await loadVideo(page, speech.file);
  await withS(page, (S) => { S.busy = true; });
  await page.click('#go');
  assert.deepEqual(await status(page), { text: 'Bitte warten, bis der Export fertig ist.', err: true, ok: false });
  assert.equal(await page.$('.cmodal'), null);
  await page.context().close();
});

test('declining the re-create question changes nothing and opens no cost dialog', async () => {
  const page = await ready();
  const cues = [{ s: 0.6, e: 2, t: 'Von Hand' }];
  await seedWork(page, { cues, edited: true });
  let asked = '';
  page.once('dialog', (d) => { asked = d.message(); d.dismiss(); });
  await page.click('#go');
  assert.equal(asked, 'Neu erstellen? Deine Korrekturen gehen dabei verloren.');
  assert.equal(await page.$('.cmodal'), null);
  assert.deepEqual(await withWork(page, (W) => [W.cues, W.edited]), [cues, true]);
  await page.context().close();
});
