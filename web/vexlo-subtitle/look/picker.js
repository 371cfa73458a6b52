// The colour pickers of the style column: swatch, hex entry, saturation/value field,
// hue strip, quick and recent colours, and an eyedropper.
import { $ } from '../dom.js';
import { guarded, pageStore } from '../store/local.js';
import { say } from '../frame/status.js';
import { movingArrow } from '../frame/arrows.js';
import { ST, saveST, COLOUR_KEYS } from './style.js';
import { paint } from './paint.js';
import { hasPicture, pictureSource } from '../player.js';
import { vRect } from './view.js';
import { hex2hsv, hsv2hex, normHex, withRecent, onField, onStrip, RECENT_MAX } from './hsv.js';

/** Fixed quick colours, in row order. */
export const QUICK = ['#FFFFFF', '#000000', '#FFD60A', '#D4B5FE', '#8F5BEA', '#FF453A', '#30D158', '#0A84FF'];

const RECENT_KEY = 'vexlo-subtitle-recent';
/** Arrow-key steps, plain and with Shift: on the field in saturation and brightness, on the strip in degrees. */
const FIELD_STEP = [0.01, 0.1];
const HUE_STEP = [1, 10];

/** Recently used colours, newest first, shared by every picker. @type {string[]} */
let RECENT = [];
/** Where the recent list is kept. */
const local = guarded(pageStore);

/**
 * The operations of every picker built, in page order.
 * @type {{sync: () => void, close: () => void, swatches: () => void}[]}
 */
export const PICKERS = [];

/** Reads the stored recent list; anything unreadable or not a colour is left out. */
function loadRecent() {
  const list = local.json(RECENT_KEY);
  RECENT = Array.isArray(list) ? list.map(normHex).filter((c) => c !== null).slice(0, RECENT_MAX) : [];
}

/**
 * Puts a colour first in the recent list, stores it and rebuilds every picker's rows.
 * @param {string} c "#RRGGBB"
 */
export function addRecent(c) {
  RECENT = withRecent(RECENT, c);
  local.set(RECENT_KEY, JSON.stringify(RECENT)); // a refused store only forgets the list
  for (const p of PICKERS) p.swatches();
}

/**
 * @template {keyof HTMLElementTagNameMap} K
 * @param {K} tag @param {string} [cls] @param {Element} [parent]
 */
function el(tag, cls, parent) {
  const e = document.createElement(tag);
  if (cls) e.className = cls;
  if (parent) parent.append(e);
  return e;
}

/** The eyedropper icon, built without markup strings. */
function pipetteIcon() {
  const NS = 'http://www.w3.org/2000/svg';
  const svg = document.createElementNS(NS, 'svg');
  svg.setAttribute('viewBox', '0 0 24 24');
  svg.setAttribute('width', '16');
  svg.setAttribute('height', '16');
  svg.setAttribute('aria-hidden', 'true');
  const path = document.createElementNS(NS, 'path');
  path.setAttribute('d', 'M19.4 4.6a2.1 2.1 0 0 0-3 0l-2.6 2.6-1.1-1.1-1.4 1.4 1.1 1.1L5 16v3h3l7.4-7.4 1.1 1.1 1.4-1.4-1.1-1.1 2.6-2.6a2.1 2.1 0 0 0 0-3z');
  path.setAttribute('fill', 'none');
  path.setAttribute('stroke', 'currentColor');
  path.setAttribute('stroke-width', '1.6');
  path.setAttribute('stroke-linejoin', 'round');
  svg.append(path);
  return svg;
}

/**
 * Pointer position inside an element as fractions 0..1, held at its edges.
 * @param {PointerEvent} e @param {HTMLElement} box
 */
function fraction(e, box) {
  const r = box.getBoundingClientRect();
  const clamp = (/** @type {number} */ n) => Math.min(1, Math.max(0, n));
  return { x: clamp((e.clientX - r.left) / r.width), y: clamp((e.clientY - r.top) / r.height) };
}

/**
 * Lets a pointer drag on an element report positions while pressed, even outside it.
 * @param {HTMLElement} box @param {(p:{x:number,y:number}) => void} apply @param {() => void} done
 */
function bindDrag(box, apply, done) {
  let pressed = false;
  box.addEventListener('pointerdown', (e) => {
    box.setPointerCapture(e.pointerId);
    pressed = true;
    apply(fraction(e, box));
    e.preventDefault();
  });
  box.addEventListener('pointermove', (e) => { if (pressed) apply(fraction(e, box)); });
  const end = () => { if (pressed) { pressed = false; done(); } };
  box.addEventListener('pointerup', end);
  box.addEventListener('pointercancel', end);
}

/**
 * Lets arrow keys move a pane's field or strip while it has the focus (Shift: big steps);
 * leaving it after such a move reports the end, as letting go of a drag does.
 * @param {HTMLElement} box
 * @param {(d: {x: number, y: number}, big: 0|1) => void} apply
 * @param {() => void} done
 */
function bindKeys(box, apply, done) {
  let moved = false;
  box.addEventListener('keydown', (e) => {
    const d = movingArrow(e);
    if (!d) return;
    e.preventDefault();
    moved = true;
    apply(d, e.shiftKey ? 1 : 0);
  });
  box.addEventListener('blur', () => {
    if (moved) { moved = false; done(); }
  });
}

/**
 * Makes a pane's field or strip a slider for the keyboard and assistive technology.
 * @param {HTMLElement} box @param {string} label @param {number} max
 */
function slider(box, label, max) {
  box.tabIndex = 0;
  box.setAttribute('role', 'slider');
  box.setAttribute('aria-label', label);
  box.setAttribute('aria-valuemin', '0');
  box.setAttribute('aria-valuemax', String(max));
}

/** The fallback pick waiting for its click on the stage, or null. @type {((e: MouseEvent) => void)|null} */
let armedPick = null;

/**
 * Arms a one-time pick from the video picture: the next click on the stage is taken
 * before any other handler, so it neither toggles playback nor reaches the area frame.
 * @param {string} name German name of the colour @param {(c:string) => void} take
 */
function armVideoPick(name, take) {
  const stage = $('stage');
  if (armedPick) stage.removeEventListener('click', armedPick, true);
  say('Jetzt ins Vorschaubild klicken, um die ' + name + ' zu übernehmen.');
  stage.classList.add('picking');
  /** @param {MouseEvent} e */
  const pick = (e) => {
    e.preventDefault();
    e.stopPropagation();
    stage.removeEventListener('click', pick, true);
    armedPick = null;
    stage.classList.remove('picking');
    const c = colourAt(e);
    if (!c) { say(''); return; }
    take(c);
    say(name + ' aus dem Video übernommen: ' + c, 'ok');
  };
  armedPick = pick;
  stage.addEventListener('click', pick, true);
}

/**
 * The colour of the video's current frame under a click on the stage, or null on a black bar.
 * @param {MouseEvent} e
 */
function colourAt(e) {
  const stage = $('stage');
  const box = stage.getBoundingClientRect();
  const r = vRect();
  const x = (e.clientX - box.left - stage.clientLeft - r.x) / r.w;
  const y = (e.clientY - box.top - stage.clientTop - r.y) / r.h;
  if (!(x >= 0 && x <= 1 && y >= 0 && y <= 1)) return null;
  const { source, w, h } = pictureSource();
  const c = document.createElement('canvas');
  c.width = 1;
  c.height = 1;
  const ctx = /** @type {CanvasRenderingContext2D} */ (c.getContext('2d', { willReadFrequently: true }));
  // The picture's right and bottom edges belong to the last pixel.
  const sx = Math.min(x * w, w - 1);
  const sy = Math.min(y * h, h - 1);
  ctx.drawImage(source, sx, sy, 1, 1, 0, 0, 1, 1);
  const [R, G, B] = ctx.getImageData(0, 0, 1, 1).data;
  return '#' + [R, G, B].map((n) => n.toString(16).padStart(2, '0')).join('').toUpperCase();
}

/**
 * The colour field a picker host names; a host without one sets the text colour.
 * @param {string} [key]
 * @returns {import('./style.js').ColourKey}
 */
function colourKey(key = 'color') {
  const field = COLOUR_KEYS.find((k) => k === key);
  if (!field) throw new Error(`The style record has no colour "${key}"`);
  return field;
}

/**
 * Builds a picker into its host (`.cp` with data-key and data-name).
 * @param {HTMLElement} root
 * @returns {{sync: () => void, close: () => void, swatches: () => void}}
 */
export function makePicker(root) {
  const key = colourKey(root.dataset.key || undefined);
  const name = root.dataset.name || '';
  let { h, s, v } = hex2hsv('#FFFFFF');

  const hd = el('div', 'hd', root);
  const sw = el('button', 'sw0', hd);
  sw.type = 'button';
  sw.setAttribute('aria-label', name + ' wählen');
  sw.setAttribute('aria-expanded', 'false');
  const hex = el('input', 'hex', hd);
  hex.type = 'text';
  hex.maxLength = 7;
  hex.spellcheck = false;
  hex.setAttribute('aria-label', name + ' als HEX');
  const pip = el('button', 'ico pip', hd);
  pip.type = 'button';
  pip.title = 'Farbe aus dem Video picken';
  pip.setAttribute('aria-label', name + ' aus dem Video picken');
  pip.append(pipetteIcon());

  const pane = el('div', 'pane', root);
  pane.hidden = true;
  const sv = el('div', 'sv', pane);
  const svThumb = el('i', 'thumb', sv);
  const hue = el('div', 'hue', pane);
  const hueThumb = el('i', 'thumb', hue);
  slider(sv, name + ': Sättigung und Helligkeit', 100);
  slider(hue, name + ': Farbton', 360);
  const quick = el('div', 'row2 quick', pane);
  const recent = el('div', 'row2 recent', pane);

  const current = () => ST[key] || '#FFFFFF';

  /** @param {boolean} [keepHex] leave the hex field as the user typed it */
  function redraw(keepHex) {
    const c = current();
    sw.style.background = c;
    if (!keepHex) hex.value = c;
    sv.style.backgroundColor = `hsl(${h}, 100%, 50%)`;
    svThumb.style.left = s * 100 + '%';
    svThumb.style.top = (1 - v) * 100 + '%';
    svThumb.style.background = c;
    hueThumb.style.left = (h / 360) * 100 + '%';
    hueThumb.style.background = `hsl(${h}, 100%, 50%)`;
    const pct = (/** @type {number} */ n) => Math.round(n * 100);
    sv.setAttribute('aria-valuenow', String(pct(s)));
    sv.setAttribute('aria-valuetext', `Sättigung ${pct(s)} %, Helligkeit ${pct(v)} %`);
    hue.setAttribute('aria-valuenow', String(Math.round(h)));
    hue.setAttribute('aria-valuetext', `Farbton ${Math.round(h)}°`);
  }

  /**
   * @param {string} c "#RRGGBB"
   * @param {'field'|'strip'|'type'|'other'} from field and strip keep their own hue,
   *   so a hue chosen on the strip survives on greys and black
   */
  function set(c, from) {
    ST[key] = c;
    if (from !== 'field' && from !== 'strip') ({ h, s, v } = hex2hsv(c));
    redraw(from === 'type');
    saveST();
    paint();
  }

  function sync() {
    ({ h, s, v } = hex2hsv(current()));
    redraw();
  }

  function close() {
    pane.hidden = true;
    root.classList.remove('open');
    sw.setAttribute('aria-expanded', 'false');
  }

  /**
   * Fills a row with colour chips. A chip that had the keyboard hands it to the chip of
   * the same colour in the new row, so choosing by keys does not lose the focus.
   * @param {HTMLElement} row @param {readonly string[]} colours
   */
  function chipRow(row, colours) {
    const had = row.contains(document.activeElement) ? /** @type {HTMLElement} */ (document.activeElement).title : null;
    row.replaceChildren();
    for (const c of colours) {
      const chip = el('button', '', row);
      chip.type = 'button';
      chip.style.background = c;
      chip.title = c;
      chip.setAttribute('aria-label', c);
      chip.addEventListener('click', () => { set(c, 'other'); addRecent(c); });
      if (c === had) chip.focus({ preventScroll: true });
    }
  }

  /** Rebuilds the recent row; the quick colours never change, so their row is built once. */
  function swatches() {
    chipRow(recent, RECENT);
    recent.hidden = RECENT.length === 0;
  }

  sw.addEventListener('click', () => {
    const wasClosed = pane.hidden;
    for (const p of PICKERS) p.close();
    if (!wasClosed) return;
    pane.hidden = false;
    root.classList.add('open');
    sw.setAttribute('aria-expanded', 'true');
    redraw();
  });

  hex.addEventListener('input', () => {
    const c = normHex(hex.value);
    if (c) set(c, 'type');
  });
  hex.addEventListener('blur', () => {
    hex.value = current();
    addRecent(current());
  });
  hex.addEventListener('keydown', (e) => { if (e.key === 'Enter') hex.blur(); });

  const toRecent = () => addRecent(current());
  /** @param {number} s2 @param {number} v2 */
  const onFieldAt = (s2, v2) => {
    ({ h, s, v } = onField({ h, s, v }, s2, v2));
    set(hsv2hex(h, s, v), 'field');
  };
  /** @param {number} h2 */
  const onStripAt = (h2) => {
    ({ h, s, v } = onStrip({ h, s, v }, h2));
    set(hsv2hex(h, s, v), 'strip');
  };
  bindDrag(sv, (p) => onFieldAt(p.x, 1 - p.y), toRecent);
  bindDrag(hue, (p) => onStripAt(p.x * 360), toRecent);
  // Right and up raise saturation, brightness and hue.
  bindKeys(sv, (d, big) => onFieldAt(s + d.x * FIELD_STEP[big], v - d.y * FIELD_STEP[big]), toRecent);
  bindKeys(hue, (d, big) => onStripAt(h + (d.x - d.y) * HUE_STEP[big]), toRecent);
  // Escape closes an open pane and hands the keyboard back to its swatch.
  root.addEventListener('keydown', (e) => {
    if (e.key !== 'Escape' || pane.hidden) return;
    e.preventDefault();
    close();
    sw.focus();
  });

  pip.addEventListener('click', async () => {
    const take = (/** @type {string} */ c) => { set(c, 'other'); addRecent(c); };
    const Dropper = window.EyeDropper;
    if (Dropper) {
      try {
        const res = await new Dropper().open();
        const c = normHex(res.sRGBHex);
        if (c) take(c);
      } catch { /* dismissed: nothing changes */ }
      return;
    }
    if (!hasPicture()) {
      say('Erst ein Video laden, dann mit der Pipette ins Bild klicken.', 'err');
      return;
    }
    armVideoPick(name, take);
  });

  chipRow(quick, QUICK);
  swatches();
  sync();
  return { sync, close, swatches };
}

/** Builds every picker of the page, in page order; the style record must be loaded first. */
export function buildPickers() {
  loadRecent();
  for (const host of document.querySelectorAll('.cp')) PICKERS.push(makePicker(/** @type {HTMLElement} */ (host)));
  // A press outside every picker closes the open pane; one inside any picker closes none.
  document.addEventListener('pointerdown', (e) => {
    if (!(/** @type {Element} */ (e.target)).closest?.('.cp')) for (const p of PICKERS) p.close();
  });
}
