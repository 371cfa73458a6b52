// The session records in the web view's IndexedDB: one record per video, the oldest
// dropped as each one is written; beside them, each video's sound peaks, kept and dropped
// by the same rule. Every call settles; a store that is missing or refuses (private mode,
// full disk) rejects, and the caller decides what that means.
import { staleKeys } from '../engine/session.js';

const DB_NAME = 'vexlo-subtitle';
const DB_VERSION = 2;
const STORE = 'sessions';
const PEAKS = 'peaks';
const BY_AGE = 'savedAt';

/**
 * @typedef {{key: string, savedAt: number, perSecond: number, min: Float32Array,
 *   max: Float32Array, noSound: boolean}} PeaksRecord
 */

/** @type {Promise<IDBDatabase>|null} */
let opening = null;

/**
 * @template T
 * @param {IDBRequest<T>} req
 * @returns {Promise<T>}
 */
function settled(req) {
  return new Promise((resolve, reject) => {
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error);
  });
}

/** The database, opened (and made) on first use; a failed open is tried again next time. */
function database() {
  opening ??= new Promise((resolve, reject) => {
    const req = globalThis.indexedDB.open(DB_NAME, DB_VERSION);
    // Each store is made where it is missing, whatever version the database had: a
    // database opened without a version by someone else has none at all.
    req.onupgradeneeded = () => {
      for (const name of [STORE, PEAKS]) {
        if (!req.result.objectStoreNames.contains(name)) req.result.createObjectStore(name, { keyPath: 'key' }).createIndex(BY_AGE, BY_AGE);
      }
    };
    req.onsuccess = () => {
      // A newer page that needs another version gets the database; this one opens it again when next used.
      req.result.onversionchange = () => {
        req.result.close();
        opening = null;
      };
      resolve(req.result);
    };
    req.onerror = () => reject(req.error);
    req.onblocked = () => reject(new Error('the session store is held by an older page'));
  });
  opening.catch(() => { opening = null; });
  return opening;
}

/**
 * Runs fn in one transaction on the store `name` and settles when the transaction has.
 * @template T
 * @param {string} name
 * @param {IDBTransactionMode} mode
 * @param {(store: IDBObjectStore) => Promise<T>|T} fn
 * @returns {Promise<T>}
 */
async function inStore(name, mode, fn) {
  const tx = (await database()).transaction(name, mode);
  const done = new Promise((resolve, reject) => {
    tx.oncomplete = resolve;
    tx.onerror = () => reject(tx.error);
    tx.onabort = () => reject(tx.error ?? new Error('the session store gave up'));
  });
  const [value] = await Promise.all([fn(tx.objectStore(name)), done]);
  return value;
}

/**
 * Puts a record into `store` and drops the records there that are too old or too many.
 * @param {IDBObjectStore} store
 * @param {{key: string, savedAt: number}} record
 */
async function putKeepingFew(store, record) {
  await settled(store.put(record));
  /** @type {{key:string, savedAt:number}[]} */
  const entries = [];
  await new Promise((resolve, reject) => {
    const req = store.index(BY_AGE).openKeyCursor();
    req.onerror = () => reject(req.error);
    req.onsuccess = () => {
      const cursor = req.result;
      if (!cursor) return resolve(undefined);
      entries.push({ key: String(cursor.primaryKey), savedAt: Number(cursor.key) });
      cursor.continue();
    };
  });
  for (const key of staleKeys(entries, record.savedAt, record.key)) store.delete(key);
}

/**
 * The stored record of a video, or undefined; whatever it holds is checked by its reader.
 * @param {string} key
 * @returns {Promise<unknown>}
 */
export function readSession(key) {
  return inStore(STORE, 'readonly', (store) => settled(store.get(key)));
}

/**
 * Stores a record and drops those that are too old or too many.
 * @param {import('../engine/session.js').SessionRecord} record
 */
export function writeSession(record) {
  return inStore(STORE, 'readwrite', (store) => putKeepingFew(store, record));
}

/**
 * Forgets a video's record.
 * @param {string} key
 */
export function dropSession(key) {
  return inStore(STORE, 'readwrite', (store) => settled(store.delete(key)));
}

/**
 * The stored peaks of a video, or undefined; whatever they hold is checked by their reader.
 * @param {string} key
 * @returns {Promise<unknown>}
 */
export function readPeaks(key) {
  return inStore(PEAKS, 'readonly', (store) => settled(store.get(key)));
}

/**
 * Stores a video's peaks and drops those that are too old or too many.
 * @param {PeaksRecord} record
 */
export function writePeaks(record) {
  return inStore(PEAKS, 'readwrite', (store) => putKeepingFew(store, record));
}
