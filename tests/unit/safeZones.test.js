// Where the short-video apps cover a 9:16 picture, and the hint a subtitle area gets there.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { PLATFORMS, isVertical, reachedBy, zoneHint } from '../../web/vexlo-subtitle/look/safeZones.js';
import { PORTRAIT_AREA, presetArea, defaultStyle } from '../../web/vexlo-subtitle/look/style.js';
import { BUILT_IN } from '../../web/vexlo-subtitle/look/looks.js';

test('the covered parts lie inside the frame, one set per platform', () => {
  assert.deepEqual(PLATFORMS.map((p) => p.name), ['TikTok', 'Instagram Reels', 'YouTube Shorts']);
  for (const { name, rects } of PLATFORMS) {
    for (const r of rects) assert.ok(r.x >= 0 && r.y >= 0 && r.w > 0 && r.h > 0 && r.x + r.w <= 1 + 1e-9 && r.y + r.h <= 1 + 1e-9, `${name}: ${JSON.stringify(r)}`);
  }
});

test('only a 9:16 picture has safe zones', () => {
  /** @type {Array<[number, number, boolean]>} */
  const sizes = [[1080, 1920, true], [720, 1280, true], [1088, 1920, true], [1920, 1080, false], [1080, 1350, false], [1080, 1080, false], [0, 0, false]];
  for (const [w, h, want] of sizes) assert.equal(isVertical(w, h), want, `${w}×${h}`);
});

test('the hint names the platforms whose parts the subtitle area reaches into', () => {
  const mid = presetArea(defaultStyle().box, 'mid');
  /** @type {Array<[string, {x:number, y:number, w:number, h:number}, string[]]>} */
  const areas = [
    ['the reel look is clear of all', BUILT_IN.find((l) => l.name === 'Reel').style.box, []],
    ['the middle preset reaches into the button columns', mid, ['TikTok', 'YouTube Shorts']],
    ['the portrait default reaches into the Reels bottom and the button columns', PORTRAIT_AREA, ['TikTok', 'Instagram Reels', 'YouTube Shorts']],
    ['narrower at the same height: only the Reels bottom', { x: 0.14, y: 0.62, w: 0.72, h: 0.16 }, ['Instagram Reels']],
    ['at the very bottom: all three', { x: 0.1, y: 0.82, w: 0.8, h: 0.14 }, ['TikTok', 'Instagram Reels', 'YouTube Shorts']],
    ['at the top: all three', { x: 0.1, y: 0.05, w: 0.8, h: 0.1 }, ['TikTok', 'Instagram Reels', 'YouTube Shorts']],
    ['under the top bars, wide to the right edge: the button columns', { x: 0.1, y: 0.45, w: 0.9, h: 0.1 }, ['TikTok', 'YouTube Shorts']],
    ['touching an edge is not reaching in', { x: 0.1, y: 0.14, w: 0.7, h: 0.19 }, []],
  ];
  for (const [what, area, names] of areas) assert.deepEqual(reachedBy(area), names, what);
  assert.equal(zoneHint(true, areas[0][1]), '');
  assert.equal(zoneHint(true, areas[3][1]),
    'Der Bereich der Untertitel reicht in Flächen, die Instagram Reels mit eigenen Knöpfen und Texten verdecken.');
  assert.equal(zoneHint(true, areas[4][1]),
    'Der Bereich der Untertitel reicht in Flächen, die TikTok, Instagram Reels und YouTube Shorts mit eigenen Knöpfen und Texten verdecken.');
  assert.equal(zoneHint(false, PORTRAIT_AREA), 'Die sichere Zone zeigt sich bei Videos im Format 9:16.');
});
