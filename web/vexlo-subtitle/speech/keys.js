/**
 * The API key store, a record list under "ob-api-keys" shared with other tools
 * of the same family. Records of other providers are theirs: every write keeps
 * them unchanged and in order; this tool keeps at most one record of its own, first.
 */
import { guarded, pageStore } from '../store/local.js';

const KEY = 'ob-api-keys';
const MINE = 'elevenlabs';

/**
 * @typedef {{id:string, p:string, key:string, label:string}} KeyRecord
 * @param {() => any} getStore  storage getter (local storage in the page)
 * @param {() => number} now    clock in ms since the epoch
 */
export function keyStore(getStore, now = Date.now) {
  const st = guarded(getStore);
  const others = (/** @type {KeyRecord[]} */ list) => list.filter((r) => r?.p !== MINE);
  /** @type {KeyRecord[]|null} the list last saved while the store refused it: it counts until the page closes */
  let unsaved = null;
  const ks = {
    /** @returns {KeyRecord[]} empty when missing or unreadable */
    all() {
      if (unsaved) return unsaved;
      const v = st.json(KEY);
      return Array.isArray(v) ? v : [];
    },
    /** @param {KeyRecord[]} list */
    save(list) { unsaved = st.set(KEY, JSON.stringify(list)) ? null : list; },
    /** @returns {KeyRecord|undefined} the first ElevenLabs record */
    el() { return ks.all().find((r) => r?.p === MINE); },
    /** @param {string} key */
    set(key) {
      const rec = { id: now().toString(36), p: MINE, key: String(key).trim(), label: 'ElevenLabs' };
      ks.save([rec, ...others(ks.all())]);
    },
    del() { ks.save(others(ks.all())); },
  };
  return ks;
}

/** The page's key store. */
export const KS = keyStore(pageStore);

/**
 * The display form of a key: never the whole key.
 * @param {string} key
 * @returns {string}
 */
export function mask(key) {
  const k = String(key ?? '');
  return k.length > 10 ? k.slice(0, 4) + '…' + k.slice(-4) : '••••';
}
