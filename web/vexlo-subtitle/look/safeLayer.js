// "Sichere Zone": a layer of its own on the stage that shows, over a 9:16 video, where the
// short-video apps cover the picture, and a hint under the switch when the subtitle area
// reaches into those parts. It is page markup over the picture, never drawn by the painter,
// so no export carries it.
import { $, showText } from '../dom.js';
import { ST } from './style.js';
import { onShown } from './paint.js';
import { picSize, hasPicture, onVideo, onPlayer } from '../player.js';
import { PLATFORMS, isVertical, zoneHint } from './safeZones.js';

/** @param {number} f a fraction @returns {string} */
const pct = (f) => `${(f * 100).toFixed(3)}%`;

/** Builds one rectangle per covered part, placed in fractions of the picture. */
function build() {
  const layer = $('safe');
  const parts = PLATFORMS.flatMap((platform, k) => platform.rects.map((r) => {
    const part = document.createElement('div');
    part.className = `sz sz${k}`;
    Object.assign(part.style, { left: pct(r.x), top: pct(r.y), width: pct(r.w), height: pct(r.h) });
    return part;
  }));
  layer.replaceChildren(...parts);
}

/** Shows the layer and the hint as the switch, the video and the area stand now. */
function update() {
  const on = /** @type {HTMLInputElement} */ ($('showSafe')).checked;
  const { w, h } = picSize();
  const vertical = hasPicture() && isVertical(w, h);
  const layer = $('safe');
  if (layer.hidden !== !(on && vertical)) layer.hidden = !(on && vertical);
  showText($('safeHint'), on ? zoneHint(vertical, ST.box) : '');
}

/** Wires the switch; the layer follows every repaint (a moved area) and every video on the stage. */
export function bindSafeZone() {
  build();
  $('showSafe').addEventListener('change', update);
  onShown(update);
  onVideo(update);
  onPlayer(update);
  update();
}
