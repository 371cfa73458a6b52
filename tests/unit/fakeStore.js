/**
 * A stand-in for local storage over a Map; with `broken`, every access throws
 * as a blocked store does.
 * @param {Record<string,string>} [entries]
 * @param {boolean} [broken]
 */
export function memStore(entries = {}, broken = false) {
  const map = new Map(Object.entries(entries));
  return {
    map,
    getItem(k) { if (broken) throw new Error('blocked'); return map.has(k) ? map.get(k) : null; },
    setItem(k, v) { if (broken) throw new Error('blocked'); map.set(k, String(v)); },
  };
}
