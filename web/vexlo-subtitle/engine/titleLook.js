// What the styled subtitle files (ASS, Final Cut titles) take from the page: the style
// record's look and each subtitle laid out as the painter lays it out. The painter's rules
// stay in look/; the page hands their results to the writers, which only translate them.

/**
 * The style record's fields the writers read.
 * @typedef {{weight:string, color:string, bg:string, align:string,
 *   box:{x:number, y:number, w:number, h:number}, olColor:string, bxColor:string, bxa:number,
 *   shColor:string, hl:string, hlColor:string}} TitleStyle
 */

/**
 * The surface the subtitles are laid out on, and the font as files name it.
 * @typedef {object} Frame
 * @property {number} W video width in pixels
 * @property {number} H video height in pixels
 * @property {number} base the unshrunk font size in pixels
 * @property {number} pad the area's inner margin in pixels
 * @property {number} ascent the font's ascent as a fraction of its size
 * @property {number} descent the font's descent as a fraction of its size
 * @property {string} font the font's family name
 * @property {string} face the face drawn at the style's weight ("Bold", "Regular" …)
 */

/**
 * One subtitle as the painter lays it out.
 * @typedef {object} Placed
 * @property {string[]} lines the lines drawn, capitals applied
 * @property {number[]} widths each line's width in pixels
 * @property {number} fs the font size after shrinking to fit
 * @property {number} anchor the x every line aligns to (its left end, middle or right end)
 * @property {number} mid the y of the middle of the block of lines
 * @property {number} stroke the outline's width at this size
 * @property {number} lineBox the height of the box behind one line at this size
 * @property {{alpha:number, blur:number, offsetY:number}} shadow the drop shadow at this size
 * @property {{x:number, y:number, w:number, box:import('./wordModes.js').RoundBox}[]} words where each
 *   word stands (the left end of its middle baseline, its advance) and the box "Kasten" lays behind
 *   it; only for the modes that draw the spoken word apart
 * @property {import('./wordModes.js').RoundBox[]} boxes the boxes behind the lines (background "box")
 * @property {{stroke:number, offsetY:number}} grown the outline's width and the shadow's depth of a
 *   word grown by "Größer"
 */

/** @typedef {(text: string) => Placed|null} Place lays a text out; null when it draws nothing */

/**
 * The red, green and blue of a "#RRGGBB" colour, 0 to 255 each.
 * @param {string} hex
 * @returns {[number, number, number]}
 */
export function rgbOf(hex) {
  const n = parseInt(hex.slice(1, 7), 16);
  return [(n >> 16) & 255, (n >> 8) & 255, n & 255];
}

/**
 * A number written with at most two decimals and no "-0".
 * @param {number} x
 */
export function dec2(x) {
  return String(Math.round(x * 100) / 100 + 0);
}

/**
 * The texts that are subtitles: blank ones are left out of every file.
 * @template {{t:string}} C
 * @param {ReadonlyArray<C>} cues
 * @returns {C[]}
 */
export function shownCues(cues) {
  return cues.filter((c) => c.t.trim() !== '');
}
