/**
 * Guarded access to a key-value store (local storage in the page, a plain
 * object in tests): a missing or failing store reads as empty and drops writes.
 * @param {() => (Storage|{getItem(k:string):string|null,setItem(k:string,v:string):void}|null|undefined)} getStore
 */
export function guarded(getStore) {
  return {
    /** @param {string} key @returns {string|null} */
    get(key) {
      try { return getStore()?.getItem(key) ?? null; } catch { return null; }
    },
    /** @param {string} key @param {string} value @returns {boolean} whether the store took the value */
    set(key, value) {
      try {
        const store = getStore();
        store?.setItem(key, value);
        return !!store;
      } catch {
        return false; // storage full or unavailable
      }
    },
    /** The parsed JSON value under the key, or null when missing or unreadable. @param {string} key */
    json(key) {
      try { return JSON.parse(this.get(key) ?? 'null'); } catch { return null; }
    },
  };
}

/** The page's local storage; reading the property itself can throw where storage is blocked. */
export const pageStore = () => globalThis.localStorage;
