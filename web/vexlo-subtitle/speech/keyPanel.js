/** The key panel `keyBox`: entering, checking and changing the ElevenLabs key, and the credit balance. */
import { $ } from '../dom.js';
import { KS, mask } from './keys.js';
import { checkKey, subscription } from './scribe.js';

/** Every ElevenLabs API key starts with this. */
const KEY_PREFIX = 'sk_';
const KEY_PAGE = 'https://elevenlabs.io/app/settings/api-keys';

/**
 * @template {keyof HTMLElementTagNameMap} K
 * @param {K} tag
 * @param {Record<string,string>} [attrs]
 * @param {(Node|string)[]} [kids]
 */
function el(tag, attrs = {}, kids = []) {
  const n = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs)) n.setAttribute(k, v);
  n.append(...kids);
  return n;
}

/** The panel's message line; the panel draws it, so it is missing before the first drawing. */
const msgLine = () => document.getElementById('kMsg');

/**
 * Sets a message line's text and look ("err", "ok" or neutral).
 * @param {HTMLElement|null} line none while the panel is drawn anew
 * @param {string} text @param {'err'|'ok'} [kind]
 */
function note(line, text, kind) {
  if (!line) return;
  line.textContent = text;
  line.className = kind ? 'msg ' + kind : 'msg';
}

function entryState() {
  const input = el('input', {
    type: 'password', id: 'kIn', placeholder: `ElevenLabs API-Key (${KEY_PREFIX}…)`,
    'aria-label': 'ElevenLabs API-Key', autocomplete: 'off', spellcheck: 'false',
  });
  const btn = el('button', { type: 'button', class: 'btn', id: 'kSave' }, ['Speichern']);
  btn.addEventListener('click', saveKey);
  input.addEventListener('keydown', (e) => { if (e.key === 'Enter') saveKey(); });
  const link = el('a', { href: KEY_PAGE, target: '_blank', rel: 'noopener noreferrer' }, ['elevenlabs.io › API Keys']);
  return [
    el('div', { class: 'keyrow' }, [input, btn]),
    el('div', { class: 'msg', id: 'kMsg' }),
    el('div', { class: 'hint' }, ['Key holen: ', link,
      ' · Zugriff auf „Speech to Text“ erlauben. Der Key bleibt nur auf diesem Gerät.']),
  ];
}

/** @param {import('./keys.js').KeyRecord} rec */
function connectedState(rec) {
  const change = el('button', { type: 'button', class: 'btn sm', id: 'kChange' }, ['Ändern']);
  change.addEventListener('click', () => {
    if (!confirm('ElevenLabs-Key entfernen und neu eingeben?')) return;
    KS.del();
    keyUI();
  });
  return [
    el('div', { class: 'keyok' }, [
      el('span', { class: 'dot', 'aria-hidden': 'true' }),
      el('span', {}, ['ElevenLabs verbunden']),
      el('span', { class: 'mk' }, [mask(rec.key)]),
      change,
    ]),
    el('div', { class: 'msg', id: 'kMsg' }),
  ];
}

/** Draws the key panel for the store's current state; the connected state asks for the balance. */
export function keyUI() {
  const box = $('keyBox');
  const rec = KS.el();
  box.replaceChildren(...(rec ? connectedState(rec) : entryState()));
  if (rec) credits();
}

async function saveKey() {
  const field = document.getElementById('kIn');
  const key = (field instanceof HTMLInputElement ? field.value : '').trim();
  if (!key.startsWith(KEY_PREFIX)) {
    note(msgLine(), `Der ElevenLabs-Key beginnt mit „${KEY_PREFIX}“.`, 'err');
    return;
  }
  note(msgLine(), 'Prüfe Key …');
  const verdict = await checkKey(key);
  if (verdict === 'rejected') {
    note(msgLine(), 'Dieser Key wird von ElevenLabs abgelehnt. Bitte prüfen.', 'err');
    return;
  }
  KS.set(key);
  keyUI();
  note(msgLine(), '✓ Key gespeichert' + (verdict === 'ok' ? ' und geprüft.' : '.'), 'ok');
}

/**
 * "Guthaben: 12.345 Credits übrig · Tarif creator" from a subscription record, or null without a limit.
 * @param {any} sub
 * @returns {string|null}
 */
export function balanceText(sub) {
  const lim = sub?.character_limit;
  if (typeof lim !== 'number' || !Number.isFinite(lim)) return null;
  const left = Math.max(0, lim - (Number(sub.character_count) || 0));
  const tier = sub.tier ? ' · Tarif ' + sub.tier : '';
  return 'Guthaben: ' + left.toLocaleString('de-DE') + ' Credits übrig' + tier;
}

/**
 * Writes the credit balance into the panel's message line; any failure leaves the line as it is.
 * An answer that arrives after the panel was drawn anew (after "Ändern") belongs to the old
 * panel and is dropped.
 */
export async function credits() {
  const rec = KS.el();
  const line = msgLine();
  if (!rec || !line) return;
  const text = balanceText(await subscription(rec.key));
  if (text && line.isConnected) note(line, text);
}
