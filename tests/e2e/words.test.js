// Correcting the words fast, in Chromium against the fake speech service: find and replace
// over a recognised list, the replace list applied to a run, and a first draft that passes
// its own rules with one undo back to the cut as it came.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { toneAtWords } from '../fixtures/media.js';
import { loadVideo, drawn, status, seedCues } from './lookKit.js';
import { startWorld, pressGo, confirmAndWait } from './fakes/world.js';

/**
 * Four sentences, each its own subtitle, the next one 50 ms after it: the cutter closes so
 * short a gap, and the rules ask for two frames between subtitles.
 */
const SENTENCES = [
  'Fexlo zeigt heute allen Gästen etwas.',
  'Danach spricht die Muster Kunde kurz.',
  'Am Ende fragen wir noch einmal Fexlo.',
  'Dann ist der Abend zu Ende für heute.',
];
const WORDS = (() => {
  const out = [];
  let t = 0.5;
  for (const s of SENTENCES) {
    for (const w of s.split(' ')) {
      out.push({ text: w, start: t, end: t + 0.45 });
      t += 0.5;
    }
  }
  return out;
})();
const VIDEO_LENGTH = Math.ceil(WORDS[WORDS.length - 1].end + 1);

let world;
let video;
before(async () => {
  world = await startWorld();
  video = toneAtWords(WORDS.map((w) => ({ start: w.start, end: w.end })), { dur: VIDEO_LENGTH });
});
after(() => world?.stop());

/** A page with the video loaded and the fake answering its words; `storage` is there before the page starts. */
async function ready(storage = {}) {
  world.scribe.words = WORDS;
  world.scribe.plan = [];
  const page = await world.open({ storage });
  await loadVideo(page, video);
  return page;
}

async function recognise(page) {
  await pressGo(page);
  await confirmAndWait(page);
  await drawn(page);
  return status(page);
}

const cueTexts = (page) => drawn(page).then(() => page.$$eval('#cues .tx', (xs) => xs.map((x) => /** @type {HTMLInputElement} */ (x).value)));
const cueTimes = (page) => page.evaluate(async () => (await import('/vexlo-subtitle/work.js')).getState().cues.map((c) => [c.s, c.e]));
const hintLabel = (page) => page.$eval('#cwarn', (el) => el.textContent);

test('Ctrl+H and "Alle ersetzen" on a recognised list: every place at once, one undo brings every cue back', async () => {
  const page = await ready();
  await recognise(page);
  const before = await cueTexts(page);
  assert.deepEqual(before, SENTENCES, 'one subtitle per sentence');

  await page.click('#cues .tx');
  await page.keyboard.press('Control+h');
  assert.equal(await page.isVisible('#findBar'), true);
  assert.equal(await page.isVisible('#replaceText'), true, 'Ctrl+H opens the bar with "Ersetzen durch"');
  assert.equal(await page.evaluate(() => document.activeElement?.id), 'findText');
  await page.keyboard.type('Fexlo');
  assert.equal(await page.textContent('#findCount'), '2 Treffer', 'the count shows while typing');
  await page.fill('#replaceText', 'Vexlo');
  await page.click('#replaceAll');
  assert.deepEqual(await status(page), { text: '2 Stellen ersetzt.', err: false, ok: true });
  assert.deepEqual(await cueTexts(page), before.map((t) => t.replaceAll('Fexlo', 'Vexlo')));
  assert.equal(await page.textContent('#findCount'), 'Keine Treffer');

  await page.click('#undo');
  assert.deepEqual(await cueTexts(page), before, 'one undo restores every cue');
});

test('"Weiter" and "Zurück": the match is selected in its cue field and the video goes there; a broken expression is said', async () => {
  const page = await ready();
  await seedCues(page, [
    { s: 0.5, e: 2, t: 'Straße und Strasse' },
    { s: 3, e: 5, t: 'Keine hier' },
    { s: 6, e: 8, t: 'die große Straße' },
  ]);
  await page.keyboard.press('Control+f');
  assert.equal(await page.isVisible('#replaceText'), false, 'Ctrl+F opens the bar without "Ersetzen durch"');
  await page.check('#findWord');
  await page.fill('#findText', 'Straße');
  assert.equal(await page.textContent('#findCount'), '2 Treffer', 'whole words: "Strasse" is another word');

  const where = () => page.evaluate(() => {
    const el = /** @type {HTMLInputElement} */ (document.activeElement);
    return { field: el.getAttribute('aria-label'), sel: [el.selectionStart, el.selectionEnd], t: document.getElementById('vid').currentTime };
  });
  await page.press('#findText', 'Enter');
  await page.waitForFunction(() => document.activeElement?.classList.contains('tx'));
  let at = await where();
  assert.deepEqual([at.field, at.sel], ['Untertitel 1', [0, 6]]);
  assert.ok(Math.abs(at.t - 0.51) < 0.05, `the video at the cue: ${at.t}`);
  assert.equal(await page.textContent('#findCount'), '1 von 2');

  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.activeElement?.getAttribute('aria-label') === 'Untertitel 3');
  at = await where();
  assert.deepEqual(at.sel, [10, 16]);
  assert.ok(Math.abs(at.t - 6.01) < 0.05, `the video at the cue: ${at.t}`);
  await page.keyboard.press('Shift+Enter');
  await page.waitForFunction(() => document.activeElement?.getAttribute('aria-label') === 'Untertitel 1');

  await page.check('#findRegex');
  await page.fill('#findText', 'Stra(ß');
  assert.equal(await page.textContent('#findErr'), 'Der reguläre Ausdruck ist fehlerhaft. Bitte Klammern, eckige Klammern und Zeichen wie * + ? prüfen.');
  assert.equal(await page.textContent('#findCount'), '');
  await page.fill('#findText', '(S)tra(ss|ß)e');
  assert.equal(await page.textContent('#findErr'), '');
  await page.uncheck('#findWord');
  assert.equal(await page.textContent('#findCount'), '3 Treffer');

  // "Ersetzen" takes the match gone to, with the expression's group, then goes on.
  await page.keyboard.press('Control+h');
  await page.fill('#replaceText', '$1TRA$2E');
  await page.click('#findNext');
  await page.click('#replaceOne');
  assert.deepEqual(await cueTexts(page), ['STRAßE und Strasse', 'Keine hier', 'die große Straße']);
  await page.click('#replaceOne');
  assert.deepEqual(await cueTexts(page), ['STRAßE und STRAssE', 'Keine hier', 'die große Straße']);
  await page.keyboard.press('Escape');
  assert.equal(await page.isVisible('#findBar'), false);
});

test('the replace list corrects every run, and the status line counts it; one click makes a match a pair', async () => {
  const page = await ready({
    'vexlo-subtitle-replacements': JSON.stringify([{ from: 'Fexlo', to: 'Vexlo' }, { from: 'Muster Kunde', to: 'Musterkunde' }]),
  });
  assert.deepEqual(await page.$$eval('#pairs input', (xs) => xs.map((x) => /** @type {HTMLInputElement} */ (x).value)),
    ['Fexlo', 'Vexlo', 'Muster Kunde', 'Musterkunde'], 'the stored list is shown');
  const msg = await recognise(page);
  assert.match(msg.text, /^4 Untertitel erstellt in 0:\d\d · 3 Stellen ersetzt · \d+ Hinweise?\. Text anklicken zum Korrigieren\.$/);
  assert.deepEqual(await cueTexts(page), [
    'Vexlo zeigt heute allen Gästen etwas.',
    'Danach spricht die Musterkunde kurz.',
    'Am Ende fragen wir noch einmal Vexlo.',
    SENTENCES[3],
  ]);
  const heard = await page.evaluate(async () => (await import('/vexlo-subtitle/work.js')).getState().heard.map((w) => w.w));
  assert.ok(heard.includes('Musterkunde') && !heard.includes('Fexlo'), 'the timeline itself is corrected, so a new cut keeps the spelling');

  // A match found in the bar becomes a pair with one click, stored for the next run.
  await page.keyboard.press('Control+h');
  await page.fill('#findText', 'Abend');
  await page.fill('#replaceText', 'Nachmittag');
  await page.click('#findNext');
  await page.click('#findPair');
  assert.equal((await status(page)).text, '„Abend“ → „Nachmittag“ steht jetzt in der Ersetzungsliste.');
  assert.deepEqual(JSON.parse(await page.evaluate(() => localStorage.getItem('vexlo-subtitle-replacements') ?? '[]')).at(-1),
    { from: 'Abend', to: 'Nachmittag' });
  // Applied on demand, to the list as it stands.
  await page.click('#applyPairs');
  assert.deepEqual(await status(page), { text: '1 Stelle ersetzt.', err: false, ok: true });
  assert.equal((await cueTexts(page))[3], 'Dann ist der Nachmittag zu Ende für heute.');
});

test('"Nach dem Erstellen Hinweise beheben": a fresh run shows "0 Hinweise", one undo brings back the raw cut', async () => {
  const plain = await ready();
  await recognise(plain);
  const raw = await cueTimes(plain);
  assert.match(await hintLabel(plain), /^· [1-9]\d* Hinweise?$/, 'the raw cut breaks the gap rule');

  const page = await ready();
  assert.equal(await page.isChecked('#fixAfterCut'), false, 'off by default');
  await page.check('#fixAfterCut');
  await page.reload();
  await loadVideo(page, video);
  assert.equal(await page.isChecked('#fixAfterCut'), true, 'kept across a reload');
  const msg = await recognise(page);
  assert.match(msg.text, /^4 Untertitel erstellt in 0:\d\d · 0 Hinweise\. Text anklicken zum Korrigieren\.$/);
  assert.equal(await hintLabel(page), '');
  const fixed = await cueTimes(page);
  assert.notDeepEqual(fixed, raw);
  assert.equal(await page.getAttribute('#undo', 'title'), 'Rückgängig: Hinweise nach dem Erstellen behoben (Strg+Z)');

  await page.click('#undo');
  await drawn(page);
  assert.deepEqual(await cueTimes(page), raw, 'one undo: the cut as it came');
  assert.match(await hintLabel(page), /^· [1-9]\d* Hinweise?$/);
  // Alt+H is the key of "Alle Hinweise beheben", named in its tool tip.
  assert.match(await page.getAttribute('#fixAll', 'title') ?? '', /\(Alt\+H\)$/);
  await page.click('#cues .tx');
  await page.keyboard.press('Alt+h');
  await drawn(page);
  assert.deepEqual(await cueTimes(page), fixed, 'the same fixes as "Alle Hinweise beheben"');

  // A switch that cuts again fixes its cut too (the fixes by hand were hand corrections: it asks).
  page.on('dialog', (d) => d.accept());
  await page.click('#len button[data-v="long"]');
  await page.click('#len button[data-v="normal"]');
  await drawn(page);
  assert.equal(await hintLabel(page), '');
});

/**
 * The shell's spelling commands as the shell answers them, with Hunspell's own German
 * dictionary doing the checking (the shell asks it through enchant).
 */
function spellingShell(cmd, args) {
  if (cmd === 'spell_language') return { dictionary: args.lang === 'de' ? 'de_DE' : '' };
  if (cmd === 'spell_check') {
    const out = execFileSync('hunspell', ['-d', 'de_DE', '-l'], { input: args.words.join('\n'), encoding: 'utf8', timeout: 30000 });
    return { unknown: out.split('\n').filter(Boolean) };
  }
  throw `unbekannter Befehl: ${cmd}`;
}

test('"Rechtschreibung prüfen": a misspelt word is flagged, a name from "Namen & Begriffe" is not', async () => {
  const page = await world.open({ bridge: spellingShell });
  await loadVideo(page, video);
  assert.equal(await page.getAttribute('#cues', 'lang'), 'de', 'the cue fields ask the engine\'s checker in the video\'s language');
  assert.equal(await page.getAttribute('#cues', 'spellcheck'), 'true');
  await page.fill('#terms', 'Fexlo, Bielefeld');
  await page.check('#spellOn');
  await seedCues(page, [
    { s: 0.5, e: 2, t: 'Fexlo kommt aus Bielefeld.' },
    { s: 3, e: 5, t: 'Das ist ein Schreibfehlr im Untertitel.' },
    { s: 6, e: 8, t: 'Alles richtig geschrieben.' },
  ]);
  const flags = () => page.$$eval('#cues .cue', (rows) => rows.map((r) => [r.classList.contains('spell'), r.querySelector('.csp')?.textContent ?? '']));
  await page.waitForFunction(() => document.querySelectorAll('#cues .cue.spell').length > 0, null, { timeout: 30000 });
  assert.deepEqual(await flags(), [[false, ''], [true, 'Rechtschreibung: Schreibfehlr'], [false, '']]);
  assert.equal(await page.textContent('#cspell'), '· 1 unbekanntes Wort');

  // Without the name in "Namen & Begriffe" the checker's word counts; with "Automatisch erkennen" nothing is checked.
  await page.fill('#terms', 'Bielefeld');
  await page.waitForFunction(() => document.querySelector('#cues .cue')?.classList.contains('spell'), null, { timeout: 30000 });
  assert.deepEqual((await flags()).map(([flagged]) => flagged), [true, true, false]);
  await page.selectOption('#lang', '');
  await drawn(page);
  assert.deepEqual((await flags()).map(([flagged]) => flagged), [false, false, false]);
  assert.equal(await page.getAttribute('#cues', 'spellcheck'), 'false');
});
