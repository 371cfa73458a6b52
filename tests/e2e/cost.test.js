// The cost panel, the limit and the cost dialog in Chromium, with the exchange-rate
// service and the speech service faked on the wire.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spokenVideo } from '../fixtures/media.js';
import { loadVideo, status } from './lookKit.js';
import { startWorld, pressGo, confirmAndWait, ledgerRecord } from './fakes/world.js';

let world;
let speech;
before(async () => {
  world = await startWorld();
  speech = spokenVideo(['Kosten', 'und', 'Limit']);
  world.scribe.words = speech.words;
});
after(() => world?.stop());

const LIVE = { status: 200, body: { amount: 1.0, base: 'USD', date: '2026-12-11', rates: { EUR: 0.9123 } } };
const thisMonth = () => { const d = new Date(); return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}`; };
const lastMonth = () => { const d = new Date(); d.setDate(1); d.setMonth(d.getMonth() - 1); return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}`; };

const panel = (page) => page.evaluate(() => {
  const bar = document.getElementById('limBar');
  return {
    cost: document.getElementById('cost').textContent,
    spent: document.getElementById('spent').textContent,
    fx: document.getElementById('fx').textContent,
    limit: document.getElementById('limit').value,
    bar: /** @type {HTMLElement} */ (bar.firstElementChild).style.width,
    full: bar.classList.contains('full'),
  };
});

/** Opens the page and waits until the start-up requests have been answered (or have failed). */
async function open(rates, storage = {}) {
  world.rates.answer = rates;
  const page = await world.open({ storage });
  await page.waitForFunction(() => /Preisliste vom/.test(document.getElementById('fx').textContent));
  return page;
}

test('start-up: live rate and the served price list, or the fixed estimate when the rate service fails', async () => {
  const cases = [
    [LIVE, 'Kosten: ca. 0,20 € pro Stunde Ton', '1 $ = 0,912 € (EZB, 11.12.2026) · Preisliste vom 30.10.2026'],
    [{ status: 500, body: '<html>Fehler</html>' }, 'Kosten: ca. 0,19 € pro Stunde Ton', 'Kurs geschätzt: 1 $ ≈ 0,86 € · Preisliste vom 30.10.2026'],
    [{ status: 200, body: { amount: 1.0, base: 'USD', rates: {} } }, 'Kosten: ca. 0,19 € pro Stunde Ton', 'Kurs geschätzt: 1 $ ≈ 0,86 € · Preisliste vom 30.10.2026'],
  ];
  for (const [rates, cost, fx] of cases) {
    const page = await open(rates);
    if (rates === LIVE) await page.waitForFunction(() => document.getElementById('fx').textContent.startsWith('1 $'));
    else await page.waitForTimeout(300);
    const p = await panel(page);
    assert.deepEqual([p.cost, p.fx, p.spent, p.limit], [cost, fx, 'Diesen Monat: 0,00 € von 10 €', '10'], JSON.stringify(rates));
    assert.ok(world.rates.asked.includes('/latest?from=USD&to=EUR'));
    await page.context().close();
  }
});

test('the estimate follows the video and the key terms', async () => {
  const page = await open(LIVE);
  await page.waitForFunction(() => document.getElementById('fx').textContent.startsWith('1 $'));
  await loadVideo(page, speech.file);
  const dur = await page.evaluate(() => document.getElementById('vid').duration);
  const euro = (usdH) => {
    const e = (dur / 3600) * usdH * 0.9123;
    return (e < 0.1 ? e.toFixed(3) : e.toFixed(2)).replace('.', ',') + ' €';
  };
  const m = Math.floor(dur / 60) + ':' + String(Math.floor(dur % 60)).padStart(2, '0');
  assert.equal((await panel(page)).cost, `Kosten für dieses Video: ca. ${euro(0.22)} (${m} Ton)`);
  await page.fill('#terms', 'Vexlo');
  assert.equal((await panel(page)).cost, `Kosten für dieses Video: ca. ${euro(0.27)} (${m} Ton)`);
  await page.fill('#terms', ' , ;');
  assert.equal((await panel(page)).cost, `Kosten für dieses Video: ca. ${euro(0.22)} (${m} Ton)`, 'no valid term, no surcharge');
  await page.context().close();
});

test('the limit field keeps whole euros from 1 to 999 and stores them', async () => {
  const page = await open(LIVE);
  const cases = [['', '10'], ['0', '10'], ['0.4', '1'], ['12.5', '13'], ['1500', '999'], ['-3', '1'], ['25', '25']];
  for (const [typed, want] of cases) {
    await page.fill('#limit', typed);
    await page.press('#limit', 'Tab'); // commits the change
    const p = await panel(page);
    assert.equal(p.limit, want, typed);
    assert.equal(p.spent, `Diesen Monat: 0,00 € von ${want} €`, typed);
    assert.equal(await page.evaluate(() => localStorage.getItem('vexlo-subtitle-limit')), want, typed);
  }
  await page.reload();
  assert.equal((await panel(page)).limit, '25', 'the limit persists');
  await page.context().close();
});

test('the month line and the limit bar read the ledger of this month only', async () => {
  const cases = [
    // ledger, limit → spent line, bar width, full
    [{ m: thisMonth(), eur: 0.004 }, '10', 'Diesen Monat: unter 0,01 € von 10 €', '0.04%', false],
    [{ m: thisMonth(), eur: 2.5 }, '10', 'Diesen Monat: 2,50 € von 10 €', '25%', false],
    [{ m: lastMonth(), eur: 9.5 }, '10', 'Diesen Monat: 0,00 € von 10 €', '0%', false],
    [{ m: thisMonth(), eur: 5 }, '5', 'Diesen Monat: 5,00 € von 5 €', '100%', true],
    [{ m: thisMonth(), eur: 12 }, '5', 'Diesen Monat: 12,00 € von 5 €', '100%', true],
  ];
  for (const [rec, lim, spent, bar, full] of cases) {
    const page = await open(LIVE, { 'vexlo-subtitle-spend': JSON.stringify(rec), 'vexlo-subtitle-limit': lim });
    const p = await panel(page);
    assert.deepEqual([p.spent, p.bar, p.full], [spent, bar, full], JSON.stringify(rec));
    await page.context().close();
  }
});

test('a run over the monthly limit is refused before anything is asked or sent', async () => {
  const page = await open(LIVE, { 'vexlo-subtitle-spend': JSON.stringify({ m: thisMonth(), eur: 9.99999 }), 'vexlo-subtitle-limit': '10' });
  await page.waitForFunction(() => document.getElementById('fx').textContent.startsWith('1 $'));
  await loadVideo(page, speech.file);
  world.scribe.uploads.length = 0;
  await page.click('#go');
  assert.deepEqual(await status(page), {
    text: 'Monatslimit erreicht: diesen Monat schon 10,00 € von 10 €. Limit links erhöhen oder nächsten Monat weitermachen.',
    err: true, ok: false,
  });
  assert.equal(await page.$('.cmodal'), null);
  assert.equal(world.scribe.uploads.length, 0);
  // Raising the limit lets the same run through to the dialog.
  await page.fill('#limit', '11');
  await page.press('#limit', 'Tab');
  await pressGo(page);
  await page.keyboard.press('Escape');
  await page.context().close();
});

test('the cost dialog: its texts, three ways to say no, and yes', async () => {
  const page = await open(LIVE, { 'vexlo-subtitle-spend': JSON.stringify({ m: thisMonth(), eur: 1.5 }) });
  await page.waitForFunction(() => document.getElementById('fx').textContent.startsWith('1 $'));
  await loadVideo(page, speech.file);
  world.scribe.uploads.length = 0;

  await pressGo(page);
  const box = await page.evaluate(() => {
    const m = document.querySelector('.cmodal');
    return {
      role: m.getAttribute('role'), modal: m.getAttribute('aria-modal'),
      lines: [...m.querySelector('.cbox').children].map((c) => c.textContent),
    };
  });
  const dur = await page.evaluate(() => document.getElementById('vid').duration);
  const usd = (dur / 3600) * 0.22;
  const eur = usd * 0.9123;
  assert.deepEqual(box, {
    role: 'dialog', modal: 'true',
    lines: [
      'Sind Sie sicher?',
      'Untertitel für 0:' + String(Math.floor(dur)).padStart(2, '0') + ' Ton erkennen',
      'ca. ' + eur.toFixed(3).replace('.', ',') + ' €',
      usd.toFixed(4).replace('.', ',') + ' $ · gehen von Ihrem ElevenLabs-Konto',
      'Danach diesen Monat: ' + (1.5 + eur).toFixed(2).replace('.', ',') + ' € von 10 €',
      'AbbrechenJa, erkennen',
    ],
  });
  await page.waitForFunction(() => document.activeElement?.textContent === 'Ja, erkennen');

  /** @type {Array<[string, () => Promise<unknown>]>} */
  const noWays = [
    ['Escape', () => page.keyboard.press('Escape')],
    ['Abbrechen', () => page.click('.cmodal .cno')],
    ['beside the box', () => page.mouse.click(5, 5)],
  ];
  for (const [name, sayNo] of noWays) {
    if (name !== 'Escape') await pressGo(page);
    await sayNo();
    await page.waitForFunction(() => !document.querySelector('.cmodal'));
    assert.deepEqual(await status(page), { text: '', err: false, ok: false }, name);
    assert.deepEqual(await ledgerRecord(page), { m: thisMonth(), eur: 1.5 }, `${name}: nothing booked`);
    assert.equal(await page.$eval('#tbox', (b) => b.hidden), true, `${name}: no run started`);
  }
  // A click inside the box is not a no; Enter on the focused "Ja, erkennen" is a yes.
  await pressGo(page);
  await page.click('.cmodal .camt');
  assert.ok(await page.$('.cmodal'));
  await page.keyboard.press('Escape');
  await pressGo(page);
  await page.waitForFunction(() => document.activeElement?.textContent === 'Ja, erkennen');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.getElementById('tbox').hidden && !document.getElementById('go').disabled
    && document.getElementById('msg').classList.contains('ok'), null, { timeout: 180000 });
  assert.equal(world.scribe.uploads.length, 1, 'sent once, after the yes');
  const rec = await ledgerRecord(page);
  assert.ok(Math.abs(rec.eur - (1.5 + eur)) < 1e-9, `booked once: ${rec.eur}`);
  assert.equal((await panel(page)).spent, 'Diesen Monat: ' + (1.5 + eur).toFixed(2).replace('.', ',') + ' € von 10 €');
  await page.context().close();
});
