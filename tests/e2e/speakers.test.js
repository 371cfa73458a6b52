// Speakers in Chromium, against the fake speech service on the wire: the request asks for
// them only when "Sprecher erkennen" is on, an answer whose speakers alternate mid-sentence
// gives subtitles of one speaker each, the section and the list's chips name them, a new name
// reaches every file (read back by ffmpeg, xmllint, a Chromium track and the script box) and
// goes back with undo, and "Sprecherfarben" paints the preview and the page's export in the
// speakers' colours.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { spokenVideo } from '../fixtures/media.js';
import { loadVideo, withWork, drawn, seek, vttTrack } from './lookKit.js';
import { startWorld, runOnce } from './fakes/world.js';

const DIR = mkdtempSync(path.join(os.tmpdir(), 'vexlo-speakers-'));
const SENTENCE = ['Hallo', 'und', 'willkommen', 'bei', 'Vexlo.', 'Heute', 'zeigen', 'wir', 'Untertitel.'];
/** Who says each word: the speakers take turns in the middle of both sentences. */
const SAID_BY = ['speaker_0', 'speaker_0', 'speaker_0', 'speaker_1', 'speaker_1', 'speaker_0', 'speaker_0', 'speaker_1', 'speaker_1'];
const BASE_FIELDS = ['model_id', 'file', 'timestamps_granularity', 'tag_audio_events', 'language_code'];
/** The first two colours of the speaker palette. */
const COLOURS = ['#FFD60A', '#5AC8FA'];

let world;
let speech;
before(async () => {
  world = await startWorld();
  // one colour behind the subtitles, so that the colours counted are theirs
  speech = spokenVideo(SENTENCE, { color: '#203040' });
});
after(() => world?.stop());

/** A page with the speech video loaded and the fake set to that speech, spoken by two. */
async function ready() {
  world.scribe.words = speech.words.map((w, i) => ({ ...w, speaker: SAID_BY[i] }));
  world.scribe.plan = [];
  world.scribe.uploads.length = 0;
  const page = await world.open();
  await loadVideo(page, speech.file);
  return page;
}

/** A page whose recognition was asked to tell the speakers apart. */
async function recognised() {
  const page = await ready();
  await page.check('#diarize');
  const msg = await runOnce(page);
  assert.ok(msg.ok, msg.text);
  await drawn(page);
  return page;
}

/** The list as shown: each row's text and the name its chip shows. */
const rows = (page) => drawn(page).then(() => page.$$eval('#cues .cue', (els) => els.map((row) => {
  const chip = /** @type {HTMLSelectElement} */ (row.querySelector('.spchip'));
  return [/** @type {HTMLInputElement} */ (row.querySelector('.tx')).value, chip.selectedOptions[0]?.textContent ?? ''];
})));

/** The section's rows: name and count. */
const section = (page) => drawn(page).then(() => page.$$eval('#spkList .spkr', (els) => els.map((row) => [
  /** @type {HTMLInputElement} */ (row.querySelector('.spn')).value, row.querySelector('.spx')?.textContent ?? '',
])));

/** Clicks a subtitle file button and keeps what it saved. */
async function save(page, id) {
  const [download] = await Promise.all([page.waitForEvent('download'), page.locator(`#${id}`).click()]);
  const file = path.join(DIR, `${Date.now()}-${download.suggestedFilename()}`);
  writeFileSync(file, readFileSync(await download.path()));
  return { file, text: readFileSync(file, 'utf8') };
}

/** [r, g, b] of "#RRGGBB". */
const rgb = (hex) => [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16));
/** The largest channel difference between pixel i of `px` and a colour. */
const dist = (px, i, c) => Math.max(Math.abs(px[i] - c[0]), Math.abs(px[i + 1] - c[1]), Math.abs(px[i + 2] - c[2]));
/** How many pixels of RGB(A) bytes lie near each colour, `step` bytes a pixel. */
function near(px, step, colours) {
  const counts = colours.map(() => 0);
  for (let i = 0; i < px.length; i += step) colours.forEach((c, k) => { if (dist(px, i, rgb(c)) <= 30) counts[k]++; });
  return counts;
}

/** The preview overlay's pixels at time t, RGBA. */
async function overlayAt(page, t) {
  await seek(page, t);
  await drawn(page);
  return Buffer.from(await page.evaluate(() => {
    const ov = /** @type {HTMLCanvasElement} */ (document.getElementById('ov'));
    return [...ov.getContext('2d').getImageData(0, 0, ov.width, ov.height).data];
  }));
}

/** The middle of the n-th cue. */
const middleOf = (page, n) => withWork(page, (W, k) => (W.cues[k].s + W.cues[k].e) / 2, n);

test('the request asks for speakers only with "Sprecher erkennen" on; the setting and its count are kept', async () => {
  const page = await ready();
  assert.equal(await page.isChecked('#diarize'), false, 'off at first');
  assert.equal(await page.isVisible('#spkCount'), false, 'the count only with the switch on');
  const costOff = await page.$eval('.costbox b', (b) => b.textContent);
  await runOnce(page);
  const [plain] = world.scribe.uploads;
  assert.deepEqual(plain.problems, []);
  assert.deepEqual(plain.fields.map((f) => f.name), BASE_FIELDS, 'without speakers the request is today\'s');
  assert.deepEqual(await withWork(page, (W) => [W.heard.filter((w) => 'sp' in w).length, W.speakers]), [0, []],
    'every word\'s "speaker_0" is not taken for a speaker');
  assert.match(await page.textContent('#spkList'), /^Noch keine Sprecher\./);

  await page.check('#diarize');
  assert.equal(await page.$eval('.costbox b', (b) => b.textContent), costOff, 'the price list names no price for speakers');
  // a count beyond what the service takes is brought into its range
  await page.fill('#spkCount', '40');
  await page.locator('#spkCount').dispatchEvent('change');
  assert.equal(await page.inputValue('#spkCount'), '32');
  await page.fill('#spkCount', '2');
  await page.locator('#spkCount').dispatchEvent('change');
  await runOnce(page);
  const asked = world.scribe.uploads[1];
  assert.deepEqual(asked.problems, []);
  assert.deepEqual(asked.fields.map((f) => f.name), [...BASE_FIELDS, 'diarize', 'num_speakers']);
  assert.deepEqual([asked.diarize, asked.numSpeakers], ['true', '2']);

  await page.fill('#spkCount', '');
  await page.locator('#spkCount').dispatchEvent('change');
  await runOnce(page);
  assert.deepEqual(world.scribe.uploads[2].fields.map((f) => f.name), [...BASE_FIELDS, 'diarize'], 'no count: the service counts');

  await page.fill('#spkCount', '3');
  await page.locator('#spkCount').dispatchEvent('change');
  await page.reload();
  assert.equal(await page.isChecked('#diarize'), true, 'kept over a restart');
  assert.equal(await page.inputValue('#spkCount'), '3');
  assert.deepEqual(await page.evaluate(() => JSON.parse(localStorage.getItem('vexlo-subtitle-diarize'))), { on: true, count: 3 });
  await page.context().close();
});

test('two speakers taking turns mid-sentence: no subtitle holds both; the section and the chips name them', async () => {
  const page = await recognised();
  const work = await withWork(page, (W) => W);
  assert.deepEqual(work.heard.map((w) => w.sp), SAID_BY);
  assert.deepEqual(work.speakers.map((s) => [s.id, s.name, s.color]),
    [['speaker_0', 'Sprecher 1', COLOURS[0]], ['speaker_1', 'Sprecher 2', COLOURS[1]]]);
  // Without speakers these words make two subtitles, one per sentence; each turn closes one.
  assert.deepEqual(await rows(page), [
    ['Hallo und willkommen', 'Sprecher 1'], ['bei Vexlo.', 'Sprecher 2'],
    ['Heute zeigen', 'Sprecher 1'], ['wir Untertitel.', 'Sprecher 2'],
  ]);
  for (const cue of work.cues) {
    // cue times are rounded to milliseconds: a word starting half of one before a cue's end is the next cue's
    const inside = work.words.filter((w) => w.s >= cue.s - 0.0005 && w.s < cue.e - 0.0005);
    assert.deepEqual([...new Set(inside.map((w) => w.sp))], cue.sp, `the words of "${cue.t}"`);
  }
  assert.deepEqual(await section(page), [['Sprecher 1', '2 Untertitel'], ['Sprecher 2', '2 Untertitel']]);

  // The chip gives a subtitle to another speaker, or to a new one, as one step each.
  await page.locator('#cues .spchip').nth(1).selectOption({ label: 'Neuer Sprecher' });
  assert.deepEqual((await rows(page))[1], ['bei Vexlo.', 'Sprecher 3']);
  assert.deepEqual(await section(page), [['Sprecher 1', '2 Untertitel'], ['Sprecher 2', '1 Untertitel'], ['Sprecher 3', '1 Untertitel']]);
  await page.locator('#cues .spchip').nth(1).selectOption({ label: 'Sprecher 1' });
  assert.deepEqual((await rows(page))[1], ['bei Vexlo.', 'Sprecher 1']);
  await page.click('#undo');
  await page.click('#undo');
  assert.deepEqual((await rows(page))[1], ['bei Vexlo.', 'Sprecher 2']);
  assert.equal(await withWork(page, (W) => W.speakers.length), 2);

  // Joining two speakers' subtitles keeps both, in the dash convention.
  await page.locator('#cues .tx').first().focus();
  await page.click('#merge');
  assert.deepEqual((await rows(page))[0], ['- Hallo und willkommen - bei Vexlo.', 'Sprecher 1 + Sprecher 2']);
  const srt = await save(page, 'srt');
  assert.match(srt.text, /^\uFEFF1\n00:00:00,600 --> [\d:,]+\n- Hallo und willkommen\n- bei Vexlo\.\n\n2\n/);
  await page.context().close();
});

test('a new name for "Sprecher 2" reaches the chips and every file; undo brings the old name back; a reload keeps it', { timeout: 600_000 }, async () => {
  const page = await recognised();
  const field = page.locator('#spkList .spn').nth(1);
  assert.equal(await field.inputValue(), 'Sprecher 2');
  await field.fill('Anna');
  assert.deepEqual((await rows(page)).map(([, chip]) => chip), ['Sprecher 1', 'Anna', 'Sprecher 1', 'Anna']);

  const vtt = await save(page, 'vtt');
  assert.match(vtt.text, /\n<v Sprecher 1>Hallo und willkommen<\/v>\n/);
  assert.match(vtt.text, /\n<v Anna>bei Vexlo\.<\/v>\n/);
  const voices = (await vttTrack(page, vtt.text)).map((c) => c.voice);
  assert.deepEqual(voices, ['Sprecher 1', 'Anna', 'Sprecher 1', 'Anna'], 'Chromium reads the voice spans');

  const ass = await save(page, 'ass');
  const events = ass.text.split('\n').filter((l) => l.startsWith('Dialogue:')).map((l) => l.split(',').slice(3, 5));
  assert.deepEqual(events, [['Sprecher 1', 'Sprecher 1'], ['Anna', 'Anna'], ['Sprecher 1', 'Sprecher 1'], ['Anna', 'Anna']],
    'each event in its speaker\'s style, with its name');
  assert.match(ass.text, /\nStyle: Sprecher 1,/);
  assert.match(ass.text, /\nStyle: Anna,/);
  const read = execFileSync('ffmpeg', ['-v', 'error', '-i', ass.file, '-f', 'srt', '-'], { encoding: 'utf8', timeout: 60000 });
  assert.equal((read.match(/-->/g) ?? []).length, 4, 'ffmpeg reads the four events');

  const fcp = await save(page, 'fcpxml');
  execFileSync('xmllint', ['--noout', fcp.file], { timeout: 60000 });
  const roles = execFileSync('xmllint', ['--xpath', '//title/@role', fcp.file], { encoding: 'utf8', timeout: 60000 })
    .trim().split(/\s+/);
  assert.deepEqual(roles, ['role="titles.Sprecher 1"', 'role="titles.Anna"', 'role="titles.Sprecher 1"', 'role="titles.Anna"'].join(' ').split(/\s+/));

  // "Namen zeigen": the SRT file says who speaks where the speaker changes, as the picture does.
  assert.doesNotMatch((await save(page, 'srt')).text, /Anna:/, 'names are shown only when asked for');
  await page.check('#spNames');
  assert.match((await save(page, 'srt')).text,
    /\n00:00:00,600 --> [\d:,]+\nSprecher 1: Hallo und willkommen\n\n2\n[\d:,]+ --> [\d:,]+\nAnna: bei Vexlo\.\n/);
  await page.uncheck('#spNames');

  // The file read back as the script brings its speakers with it.
  await page.locator('#sdrop input[type=file]').setInputFiles(vtt.file);
  await page.waitForFunction(() => document.getElementById('msg').textContent.startsWith('Dein Text liegt jetzt auf der Stimme'));
  assert.equal(await page.inputValue('#script'), 'Hallo und willkommen\n\nbei Vexlo.\n\nHeute zeigen\n\nwir Untertitel.');
  assert.deepEqual((await rows(page)).map(([, chip]) => chip), ['Sprecher 1', 'Anna', 'Sprecher 1', 'Anna']);

  await page.click('#undo'); // the script
  await page.click('#undo'); // the name
  assert.deepEqual((await rows(page)).map(([, chip]) => chip), ['Sprecher 1', 'Sprecher 2', 'Sprecher 1', 'Sprecher 2']);
  assert.equal(await field.inputValue(), 'Sprecher 2');
  await page.click('#redo');
  await drawn(page);
  assert.equal(await field.inputValue(), 'Anna');

  await page.waitForTimeout(1500); // the session is saved by now
  await page.reload();
  await page.fill('#script', ''); // whatever the browser keeps of a form over a reload
  await loadVideo(page, speech.file);
  await page.waitForFunction(() => document.getElementById('msg').textContent.startsWith('Untertitel von vorhin wiederhergestellt.'));
  assert.deepEqual((await rows(page)).map(([, chip]) => chip), ['Sprecher 1', 'Anna', 'Sprecher 1', 'Anna']);
  assert.deepEqual(await section(page), [['Sprecher 1', '2 Untertitel'], ['Anna', '2 Untertitel']]);
  await page.context().close();
});

test('"Sprecherfarben" paints the preview in each speaker\'s colour, and the page\'s export does too', { timeout: 900_000 }, async () => {
  const page = await recognised();
  const first = await middleOf(page, 0);
  const second = await middleOf(page, 1);
  assert.deepEqual(near(await overlayAt(page, second), 4, COLOURS).map((n) => n > 0), [false, false], 'off: the style\'s white');
  await page.check('#spColors');
  const one = near(await overlayAt(page, first), 4, COLOURS);
  const two = near(await overlayAt(page, second), 4, COLOURS);
  assert.ok(one[0] > 200 && one[1] === 0, `Sprecher 1 in yellow: ${one}`);
  assert.ok(two[1] > 200 && two[0] === 0, `Sprecher 2 in blue: ${two}`);
  assert.equal(await page.evaluate(() => JSON.parse(localStorage.getItem('vexlo-subtitle-style')).spColors), true, 'kept with the style');

  const [dl] = await Promise.all([page.waitForEvent('download', { timeout: 600_000 }), page.click('#exp')]);
  const file = path.join(DIR, `export-${dl.suggestedFilename()}`);
  await dl.saveAs(file);
  const [w, h] = [640, 360];
  const frame = (video, t) => execFileSync('ffmpeg', ['-v', 'error', '-ss', String(t), '-i', video, '-frames:v', '1',
    '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-'], { maxBuffer: 64 << 20, timeout: 120000 });
  const area = (px) => px.subarray(Math.floor(h * 0.7) * w * 3, Math.floor(h * 0.96) * w * 3);
  const painted = (t) => {
    const out = frame(file, t);
    assert.equal(out.length, w * h * 3);
    return near(area(out), 3, COLOURS);
  };
  const ea = painted(first);
  const eb = painted(second);
  assert.ok(ea[0] > 150 && ea[1] === 0, `exported Sprecher 1 in yellow: ${ea}`);
  assert.ok(eb[1] > 150 && eb[0] === 0, `exported Sprecher 2 in blue: ${eb}`);
  await page.context().close();
});
