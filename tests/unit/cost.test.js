import { test } from 'node:test';
import assert from 'node:assert/strict';
import { memStore } from './fakeStore.js';
import {
  PRICE, jobUsd, eur$, monthEur, deDate, month, applyPrices, applyRate, normLimit, overLimit, ledger, SPK, LIMK,
} from '../../web/vexlo-subtitle/speech/cost.js';

const fresh = () => ({ ...PRICE });

test('prices start from the defaults', () => {
  assert.deepEqual(PRICE, { fx: 0.86, fxLive: false, fxDate: '', usdH: 0.22, termsH: 0.05, spkH: 0, date: '2026-10-30' });
});

test('job cost: hours × price per hour, plus the key-term surcharge when terms are sent', () => {
  /** @type {Array<[number, boolean, number, string]>} */
  const cases = [
    // seconds, terms → dollars, euro text at 0.86
    [1800, false, 0.11, '0,095 €'],
    [1800, true, 0.135, '0,12 €'],
    [3600, false, 0.22, '0,19 €'],
    [0, true, 0, '0,000 €'],
    [NaN, false, 0, '0,000 €'],
    [36000, true, 2.7, '2,32 €'],
  ];
  for (const [secs, withTerms, usd, text] of cases) {
    const got = jobUsd(secs, withTerms, fresh());
    assert.ok(Math.abs(got - usd) < 1e-12, `${secs}s: ${got}`);
    assert.equal(eur$(got * 0.86), text, `${secs}s euros`);
  }
});

test('telling speakers apart costs nothing more, unless the price list names a price for it', () => {
  const listed = fresh();
  applyPrices(listed, { elevenlabs: { stt_per_hour: 0.22, stt_keyterms_per_hour: 0.05, stt_diarization_per_hour: '0.03' } });
  /** @type {Array<[string, object, boolean, boolean, number]>} */
  const cases = [
    // price, terms, speakers → dollars for an hour
    ['the list as shipped: no price for speakers', fresh(), false, true, 0.22],
    ['the list as shipped, with terms', fresh(), true, true, 0.27],
    ['a list with a price for speakers', listed, false, true, 0.25],
    ['… with terms', listed, true, true, 0.30],
    ['… but no speakers asked for', listed, true, false, 0.27],
  ];
  for (const [name, price, withTerms, withSpeakers, usd] of cases) {
    assert.ok(Math.abs(jobUsd(3600, withTerms, /** @type {any} */ (price), withSpeakers) - usd) < 1e-12, name);
  }
  // a later list without the member, or with a price that is no price, takes the surcharge back
  for (const value of [undefined, 'frei', -1]) {
    const p = { ...listed };
    applyPrices(p, { elevenlabs: { stt_per_hour: 0.22, stt_diarization_per_hour: value } });
    assert.equal(p.spkH, 0, String(value));
  }
});

test('euro text: 3 decimals below 0.10 €, else 2, comma, no thousands separator', () => {
  /** @type {Array<[number, string]>} */
  const cases = [
    [0.0946, '0,095 €'], [0.1892, '0,19 €'], [1234.5, '1234,50 €'], [0.0999, '0,100 €'], [0.1, '0,10 €'],
    [0, '0,000 €'], [0.004, '0,004 €'], [9.9, '9,90 €'], [12345678.9, '12345678,90 €'],
  ];
  for (const [x, want] of cases) assert.equal(eur$(x), want, String(x));
});

test('month amount and German dates', () => {
  /** @type {Array<[number, string]>} */
  const amounts = [[0, '0,00 €'], [0.004, 'unter 0,01 €'], [0.00999, 'unter 0,01 €'], [0.01, '0,01 €'], [9.9, '9,90 €'], [12.345, '12,35 €']];
  for (const [x, want] of amounts) assert.equal(monthEur(x), want, String(x));
  const dates = [['2026-10-30', '30.10.2026'], ['2026-03-05', '5.3.2026'], ['2027-01-01', '1.1.2027'], ['', ''], ['gestern', 'gestern']];
  for (const [iso, want] of dates) assert.equal(deDate(iso), want, iso);
  assert.equal(month(new Date(2026, 2, 31, 23, 59)), '2026-03');
  assert.equal(month(new Date(2026, 11, 1)), '2026-12');
});

test('the price list replaces prices only with a finite speech-to-text price', () => {
  /** @type {Array<[unknown, object|null]>} */
  const cases = [
    // list → expected changes
    [{ updated: '2026-10-17', elevenlabs: { stt_per_hour: 0.22, stt_keyterms_per_hour: 0.05, updated: '2026-10-30' } }, { usdH: 0.22, termsH: 0.05, date: '2026-10-30' }],
    [{ updated: '2026-11-02', elevenlabs: { stt_per_hour: '0.4', stt_keyterms_per_hour: 'n/a' } }, { usdH: 0.4, date: '2026-11-02' }],
    [{ elevenlabs: { stt_per_hour: 0.3, stt_keyterms_per_hour: '0.07' } }, { usdH: 0.3, termsH: 0.07 }],
    [{ elevenlabs: { stt_per_hour: 'teuer' } }, null],
    [{ elevenlabs: { stt_per_hour: '' } }, null],
    [{ elevenlabs: { stt_per_hour: Infinity } }, null],
    [{ stt_per_hour: 0.3 }, null],
    [null, null], ['text', null],
  ];
  for (const [list, change] of cases) {
    const p = fresh();
    assert.equal(applyPrices(p, list), change !== null, JSON.stringify(list));
    assert.deepEqual(p, { ...fresh(), ...change }, JSON.stringify(list));
  }
});

test('the exchange rate is taken only when the answer has a usable euro rate', () => {
  const good = { amount: 1.0, base: 'USD', date: '2026-12-11', rates: { EUR: 0.9123 } };
  const p = fresh();
  assert.equal(applyRate(p, good), true);
  assert.deepEqual(p, { ...fresh(), fx: 0.9123, fxLive: true, fxDate: '2026-12-11' });
  for (const bad of [{ rates: { EUR: 0 } }, { rates: {} }, { rates: { EUR: '0.9' } }, {}, null, { rates: { EUR: NaN } }]) {
    const q = fresh();
    assert.equal(applyRate(q, bad), false, JSON.stringify(bad));
    assert.deepEqual(q, fresh());
  }
});

test('the limit field: empty or 0 means 10, else a whole number from 1 to 999', () => {
  const cases = [[NaN, 10], [0, 10], [0.4, 1], [12.5, 13], [1500, 999], [-3, 1], [1, 1], [999, 999], [7, 7]];
  for (const [x, want] of cases) assert.equal(normLimit(x), want, String(x));
});

test('the limit check lets a run reach the limit exactly, not pass it', () => {
  /** @type {Array<[number, number, number, boolean]>} */
  const cases = [
    [9.9, 0.1, 10, false], [9.9, 0.11, 10, true], [0, 10, 10, false], [0, 10.01, 10, true],
    [0.1 + 0.2, 9.7, 10, false], // floating-point sums that land a hair above the limit still pass
    [12, 0, 10, true],
  ];
  for (const [spent, eur, lim, over] of cases) assert.equal(overLimit(spent, eur, lim), over, `${spent} + ${eur} vs ${lim}`);
});

test('the ledger books into the current month and starts again in a new one', () => {
  const store = memStore();
  let now = new Date(2026, 2, 15);
  const L = ledger(() => store, () => now);
  assert.equal(L.spent(), 0);
  L.addSpent(0.095);
  L.addSpent(0.12);
  assert.ok(Math.abs(L.spent() - 0.215) < 1e-12);
  assert.deepEqual(Object.keys(JSON.parse(store.map.get(SPK))), ['m', 'eur'], 'member order');
  assert.equal(JSON.parse(store.map.get(SPK)).m, '2026-03');

  now = new Date(2026, 3, 1, 0, 0, 1);
  assert.equal(L.spent(), 0, 'the previous month reads 0');
  assert.equal(JSON.parse(store.map.get(SPK)).m, '2026-03', 'reading changes nothing');
  L.addSpent(0.5);
  assert.deepEqual(JSON.parse(store.map.get(SPK)), { m: '2026-04', eur: 0.5 }, 'only the new amount');
});

test('unreadable ledger records read 0; a failing store loses bookings silently', () => {
  const now = () => new Date(2026, 2, 15);
  const records = ['{oops', '[]', 'null', '{"m":"2026-03","eur":"viel"}', '{"m":"2026-03"}', '{"eur":5}'];
  for (const rec of records) assert.equal(ledger(() => memStore({ [SPK]: rec }), now).spent(), 0, rec);
  assert.equal(ledger(() => memStore({ [SPK]: '{"m":"2026-03","eur":"1.5"}' }), now).spent(), 1.5);
  const broken = ledger(() => memStore({}, true), now);
  assert.doesNotThrow(() => broken.addSpent(1));
  assert.equal(broken.spent(), 0);
  assert.equal(broken.limit(), 10);
});

test('the stored limit: missing, 0 or not a number reads 10; never below 1', () => {
  /** @type {Array<[string|undefined, number]>} */
  const cases = [[undefined, 10], ['0', 10], ['abc', 10], ['', 10], ['25', 25], ['0.5', 1], ['-4', 1], ['999', 999]];
  for (const [stored, want] of cases) {
    const st = memStore(stored === undefined ? {} : { [LIMK]: stored });
    assert.equal(ledger(() => st).limit(), want, String(stored));
  }
  const st = memStore();
  const L = ledger(() => st);
  L.setLimit(42);
  assert.equal(st.map.get(LIMK), '42');
  assert.equal(L.limit(), 42);
});
