/** The cost panel, the limit field and check, the price start-up requests, and the cost dialog. */
import { $ } from '../dom.js';
import { S } from '../state.js';
import { say } from '../frame/status.js';
import { showDialog } from '../frame/dialog.js';
import { fmtT } from '../frame/time.js';
import { onVideo } from '../player.js';
import { PRICE, LEDGER, applyPrices, applyRate, comma, deDate, eur$, jobUsd, monthEur, normLimit, overLimit } from './cost.js';
import { engineNow, onEngine } from './engineChoice.js';
import { terms, speakerSetting } from './settings.js';

/** Publishes the European Central Bank reference rates. */
const FX_API = 'https://api.frankfurter.app';
const PRICE_LIST = '../assets/vexlo-prices.json';

/** @returns {number} the loaded video's duration in seconds, 0 when unknown */
export function videoSeconds() {
  const d = S.file ? /** @type {HTMLVideoElement} */ ($('vid')).duration : 0;
  return Number.isFinite(d) && d > 0 ? d : 0;
}

/** @returns {{usd:number, eur:number}} what recognising the loaded video costs now */
export function estimate() {
  const usd = jobUsd(videoSeconds(), terms().length > 0, PRICE, speakerSetting().on);
  return { usd, eur: usd * PRICE.fx };
}

/** Starts the exchange-rate and price-list requests; each redraws the panel when it brings something. */
function loadPrices() {
  fetch(FX_API + '/latest?from=USD&to=EUR')
    .then((r) => r.json())
    .then((b) => { if (applyRate(PRICE, b)) costUI(); })
    .catch(() => {});
  fetch(PRICE_LIST, { cache: 'no-store' })
    .then((r) => (r.ok ? r.json() : null))
    .then((j) => { if (applyPrices(PRICE, j)) costUI(); })
    .catch(() => {});
}

function onLimit() {
  const field = /** @type {HTMLInputElement} */ ($('limit'));
  const v = normLimit(field.valueAsNumber);
  field.value = String(v);
  LEDGER.setLimit(v);
  costUI();
}

/** Set-up: price requests, the limit field, and the effect of the video and the terms field on the price. */
export function initCost() {
  loadPrices();
  onVideo(() => costUI());
  const field = /** @type {HTMLInputElement} */ ($('limit'));
  field.value = String(LEDGER.limit());
  field.addEventListener('change', onLimit);
  $('terms').addEventListener('input', costUI);
  onEngine(() => costUI());
  $('diarize').addEventListener('change', costUI);
}

/** Redraws the cost panel: estimate, month bar and line, rate line; a run on this computer costs nothing. */
export function costUI() {
  const cost = $('cost');
  const free = engineNow() === 'local';
  for (const id of ['limBar', 'limRow', 'fx']) $(id).hidden = free;
  if (free) {
    cost.textContent = 'Kostenlos – läuft auf diesem Rechner';
    return;
  }
  const secs = videoSeconds();
  if (secs > 0) {
    const b = document.createElement('b');
    b.textContent = 'ca. ' + eur$(estimate().eur);
    cost.replaceChildren('Kosten für dieses Video: ', b, ' (' + fmtT(secs) + ' Ton)');
  } else {
    cost.textContent = 'Kosten: ca. ' + eur$(PRICE.usdH * PRICE.fx) + ' pro Stunde Ton';
  }
  const spent = LEDGER.spent();
  const lim = LEDGER.limit();
  const bar = $('limBar');
  bar.classList.toggle('full', spent >= lim);
  const inner = /** @type {HTMLElement|null} */ (bar.firstElementChild);
  if (inner) inner.style.width = Math.min(100, (spent / lim) * 100) + '%';
  $('spent').textContent = 'Diesen Monat: ' + monthEur(spent) + ' von ' + lim + ' €';
  const rate = PRICE.fxLive
    ? '1 $ = ' + comma(PRICE.fx, 3) + ' € (EZB, ' + deDate(PRICE.fxDate) + ')'
    : 'Kurs geschätzt: 1 $ ≈ ' + comma(PRICE.fx, 2) + ' €';
  $('fx').textContent = rate + ' · Preisliste vom ' + deDate(PRICE.date);
}

/**
 * Holds a run's euros against the monthly limit; on refusal says why and redraws the panel.
 * @param {number} eur
 * @returns {boolean} whether the run may go ahead
 */
export function withinLimit(eur) {
  const spent = LEDGER.spent();
  const lim = LEDGER.limit();
  if (!overLimit(spent, eur, lim)) return true;
  say('Monatslimit erreicht: diesen Monat schon ' + eur$(spent) + ' von ' + lim
    + ' €. Limit links erhöhen oder nächsten Monat weitermachen.', 'err');
  costUI();
  return false;
}

/**
 * @template {keyof HTMLElementTagNameMap} K
 * @param {K} tag @param {string} cls @param {string} text
 */
function part(tag, cls, text) {
  const n = document.createElement(tag);
  if (cls) n.className = cls;
  n.textContent = text;
  return n;
}

/**
 * Asks in the page's own dialog whether to pay for a run. "Ja, erkennen" has the focus,
 * so Enter says yes; "Abbrechen", Escape and a click beside the box say no.
 * @param {number} eur
 * @param {number} usd
 * @returns {Promise<boolean>}
 */
export function confirmCost(eur, usd) {
  return new Promise((resolve) => {
    const overlay = document.createElement('div');
    overlay.className = 'cmodal';
    overlay.setAttribute('role', 'dialog');
    overlay.setAttribute('aria-modal', 'true');
    overlay.setAttribute('aria-labelledby', 'cTitle');
    overlay.setAttribute('aria-describedby', 'cSub');
    const no = part('button', 'btn cno', 'Abbrechen');
    const yes = part('button', 'btn cyes', 'Ja, erkennen');
    no.type = yes.type = 'button';
    const row = part('div', 'row', '');
    row.append(no, yes);
    const title = part('h2', 'ch', 'Sind Sie sicher?');
    title.id = 'cTitle';
    const sub = part('div', 'csub', 'Untertitel für ' + fmtT(videoSeconds()) + ' Ton erkennen');
    sub.id = 'cSub';
    const box = part('div', 'cbox', '');
    box.append(
      title,
      sub,
      part('div', 'camt', 'ca. ' + eur$(eur)),
      part('div', 'hint', comma(usd, 4) + ' $ · gehen von Ihrem ElevenLabs-Konto'),
      part('div', 'hint', 'Danach diesen Monat: ' + eur$(LEDGER.spent() + eur) + ' von ' + LEDGER.limit() + ' €'),
      row,
    );
    overlay.append(box);

    const answer = (/** @type {boolean} */ ok) => {
      close();
      resolve(ok);
    };
    yes.addEventListener('click', () => answer(true));
    no.addEventListener('click', () => answer(false));
    overlay.addEventListener('click', (e) => { if (e.target === overlay) answer(false); });
    const close = showDialog(overlay, { first: yes, onEscape: () => answer(false) });
  });
}
