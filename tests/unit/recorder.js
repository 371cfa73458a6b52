/**
 * A 2D context that records every property write and call in order. Text is measured at half
 * the font size per character; its ink (the glyph bounds measureText reports) comes from
 * `ink` when given, else it is the advance, 0.36 of the size above the middle baseline and 0.14
 * below it.
 * @param {(text: string, fs: number) => {left: number, right: number, ascent: number, descent: number}} [ink]
 * @returns {CanvasRenderingContext2D & {log: Array<[string, ...any[]]>}} log: [property + "=", value] or [method, ...arguments]
 */
export function recorder(ink) {
  const log = [];
  const state = { font: '10px sans-serif' };
  const ctx = new Proxy({}, {
    get(_, key) {
      if (key === 'log') return log;
      if (key === 'measureText') {
        return (t) => {
          log.push(['measureText', t]);
          const fs = sizeOf(state.font);
          const width = t.length * fs * 0.5;
          const g = ink ? ink(t, fs) : { left: 0, right: width, ascent: 0.36 * fs, descent: 0.14 * fs };
          return {
            width, actualBoundingBoxLeft: g.left, actualBoundingBoxRight: g.right,
            actualBoundingBoxAscent: g.ascent, actualBoundingBoxDescent: g.descent,
          };
        };
      }
      if (key in state) return state[key];
      return (...args) => log.push([key, ...args]);
    },
    set(_, key, value) {
      state[key] = value;
      log.push([`${String(key)}=`, value]);
      return true;
    },
  });
  return /** @type {CanvasRenderingContext2D & {log: Array<[string, ...any[]]>}} */ (ctx);
}

/** The pixel size in a CSS font text. @param {string} font */
export const sizeOf = (font) => parseFloat(/ ([\d.e+-]+)px /.exec(font)[1]);
