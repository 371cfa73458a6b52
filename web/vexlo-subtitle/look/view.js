// Where the picture is on the stage: the picture rectangle, and the area frame and overlay
// placed over it. Shared by the stage, the painter and the pickers.
import { $ } from '../dom.js';
import { vid, picSize } from '../player.js';
import { ST } from './style.js';
import { containRect, frameRect, overlayPixels } from './stageMath.js';

/**
 * The picture's rectangle on the stage in CSS pixels: the same "contain" fit the video
 * element draws, so it matches the picture also while the stage is resizing.
 * @returns {{x:number,y:number,w:number,h:number}}
 */
export function vRect() {
  const stage = $('stage');
  const sh = vid().clientHeight || stage.clientHeight;
  const { w, h } = picSize();
  return containRect(stage.clientWidth, sh, w, h);
}

/** Places the area frame and the overlay over the picture; resizes the overlay only on change. */
export function placeArea() {
  const r = vRect();
  const f = frameRect(r, ST.box);
  const area = $('area');
  Object.assign(area.style, { left: f.left + 'px', top: f.top + 'px', width: f.width + 'px', height: f.height + 'px' });
  const ov = /** @type {HTMLCanvasElement} */ ($('ov'));
  // The HDR preview, the still of a parked player and the safe zones lie exactly over the
  // picture too; the canvases size their own pixels when they draw.
  for (const over of [ov, $('hdr'), $('still'), $('safe')]) {
    Object.assign(over.style, { left: r.x + 'px', top: r.y + 'px', width: r.w + 'px', height: r.h + 'px' });
  }
  const px = overlayPixels(r, globalThis.devicePixelRatio);
  // Assigning a canvas size clears it and reallocates its store, even to the same value.
  if (ov.width !== px.w) ov.width = px.w;
  if (ov.height !== px.h) ov.height = px.h;
}
