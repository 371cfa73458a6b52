/**
 * Minutes and whole seconds, "m:ss". Negative or non-finite input counts as 0;
 * there is no hour part (3725 s is "62:05").
 * @param {number} sec
 * @returns {string}
 */
export function fmtT(sec) {
  let n = Math.trunc(sec);
  if (!Number.isFinite(n) || n < 0) n = 0;
  return Math.floor(n / 60) + ':' + String(n % 60).padStart(2, '0');
}

/**
 * Minutes and seconds with tenths, "m:ss.s", rounded to the nearest tenth (halves up).
 * Like `fmtT`, negative or non-finite input counts as 0 rather than printing "NaN:NaN".
 * @param {number} sec
 * @returns {string}
 */
export function fmtC(sec) {
  const tenths = Number.isFinite(sec) && sec > 0 ? Math.round(sec * 10) : 0;
  const m = Math.floor(tenths / 600);
  const rest = (tenths - m * 600) / 10;
  return m + ':' + rest.toFixed(1).padStart(4, '0');
}
