/**
 * Prices, the euro text, the monthly ledger and the monthly limit. Pure: the
 * store and the clock come in as arguments.
 */
import { guarded, pageStore } from '../store/local.js';

export const STT_USD_H = 0.22;
export const STT_TERMS_USD_H = 0.05;
/** The rate used until (or unless) the exchange-rate service answers. */
const FX_GUESS = 0.86;
export const SPK = 'vexlo-subtitle-spend';
export const LIMK = 'vexlo-subtitle-limit';
const LIMIT_DEFAULT = 10;

/**
 * Prices and rate in force; updated by the start-up requests. `spkH`: what telling speakers
 * apart adds per hour, nothing unless the price list names a price for it.
 */
export const PRICE = {
  fx: FX_GUESS, fxLive: false, fxDate: '', usdH: STT_USD_H, termsH: STT_TERMS_USD_H, spkH: 0, date: '2026-10-30',
};

/**
 * US dollars for recognising a video.
 * @param {number} seconds  sound duration (0 when unknown)
 * @param {boolean} withTerms  whether key terms are sent
 * @param {typeof PRICE} [price]
 * @param {boolean} [withSpeakers]  whether speakers are to be told apart
 */
export function jobUsd(seconds, withTerms, price = PRICE, withSpeakers = false) {
  const hours = (Number.isFinite(seconds) && seconds > 0 ? seconds : 0) / 3600;
  return hours * (price.usdH + (withTerms ? price.termsH : 0) + (withSpeakers ? price.spkH : 0));
}

/** @param {number} x @param {number} d @returns {string} fixed decimals with a decimal comma */
export const comma = (x, d) => x.toFixed(d).replace('.', ',');

/**
 * Euro display text: 3 decimals below 0.10, else 2; no thousands separator.
 * @param {number} eur
 * @returns {string}  e.g. "0,095 €", "1234,50 €"
 */
export function eur$(eur) {
  return comma(eur, eur < 0.1 ? 3 : 2) + ' €';
}

/** The month line's amount: tiny sums read "unter 0,01 €" rather than "0,00 €". @param {number} eur */
export function monthEur(eur) {
  return eur > 0 && eur < 0.01 ? 'unter 0,01 €' : comma(eur, 2) + ' €';
}

/**
 * A year-month-day date as day.month.year without leading zeros; other text unchanged.
 * @param {string} iso
 */
export function deDate(iso) {
  const m = /^(\d{4})-(\d{1,2})-(\d{1,2})$/.exec(String(iso ?? ''));
  return m ? `${+m[3]}.${+m[2]}.${m[1]}` : String(iso ?? '');
}

/**
 * @param {Date} d
 * @returns {string}  local month as "YYYY-MM"
 */
export function month(d = new Date()) {
  return d.getFullYear() + '-' + String(d.getMonth() + 1).padStart(2, '0');
}

/** Numeric text counts as a number, as price lists are written by hand. @param {unknown} v @returns {number} */
function num(v) {
  if (typeof v === 'number') return v;
  if (typeof v === 'string' && v.trim() !== '') return Number(v);
  return NaN;
}

/**
 * Takes the ElevenLabs prices from the price list file, when it has a usable speech-to-text
 * price. Telling speakers apart costs what `stt_diarization_per_hour` says, and nothing more
 * where the list names no such price.
 * @param {typeof PRICE} price  updated in place
 * @param {any} list  the parsed price list
 * @returns {boolean}  whether anything changed
 */
export function applyPrices(price, list) {
  const el = list?.elevenlabs;
  const usdH = num(el?.stt_per_hour);
  if (!Number.isFinite(usdH)) return false;
  price.usdH = usdH;
  const termsH = num(el?.stt_keyterms_per_hour);
  if (Number.isFinite(termsH)) price.termsH = termsH;
  const spkH = num(el?.stt_diarization_per_hour);
  price.spkH = Number.isFinite(spkH) && spkH >= 0 ? spkH : 0;
  const date = el?.updated || list?.updated;
  if (typeof date === 'string') price.date = date;
  return true;
}

/**
 * Takes the dollar-to-euro rate from the exchange-rate answer, when it has one.
 * @param {typeof PRICE} price  updated in place
 * @param {any} body  the parsed answer
 * @returns {boolean}  whether the rate was taken
 */
export function applyRate(price, body) {
  const fx = body?.rates?.EUR;
  if (typeof fx !== 'number' || !(fx > 0) || !Number.isFinite(fx)) return false;
  price.fx = fx;
  price.fxLive = true;
  price.fxDate = typeof body.date === 'string' ? body.date : '';
  return true;
}

/**
 * The limit field's rule: empty or 0 means the default, else a whole number 1…999.
 * @param {number} x  the field's number (NaN when empty)
 */
export function normLimit(x) {
  if (!x || Number.isNaN(x)) return LIMIT_DEFAULT;
  return Math.min(999, Math.max(1, Math.round(x)));
}

/**
 * Whether a run of `eur` would take the month over the limit; reaching it exactly is allowed.
 * @param {number} spentEur @param {number} eur @param {number} limitEur
 */
export function overLimit(spentEur, eur, limitEur) {
  return spentEur + eur > limitEur + 1e-9;
}

/**
 * The monthly ledger and limit over a store.
 * @param {() => any} getStore
 * @param {() => Date} now
 */
export function ledger(getStore, now = () => new Date()) {
  const st = guarded(getStore);
  const spent = () => {
    const rec = st.json(SPK);
    if (rec?.m !== month(now())) return 0;
    const eur = Number(rec.eur);
    return Number.isNaN(eur) ? 0 : eur;
  };
  return {
    /** Euros booked in the current month. */
    spent,
    /** Books euros into the current month; a new month starts again from 0. @param {number} eur */
    addSpent(eur) { st.set(SPK, JSON.stringify({ m: month(now()), eur: spent() + eur })); },
    /** The monthly limit in euros, at least 1. */
    limit() {
      const v = Number(st.get(LIMK));
      return Math.max(1, !v || Number.isNaN(v) ? LIMIT_DEFAULT : v);
    },
    /** @param {number} eur */
    setLimit(eur) { st.set(LIMK, String(eur)); },
  };
}

/** The page's ledger in local storage. */
export const LEDGER = ledger(pageStore);
