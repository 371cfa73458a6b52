// Editing on the timeline strip: a click seeks or picks a subtitle, a drag moves it or one
// of its edges, a double click opens its text, the wheel scrolls and zooms, the ruler drags
// the view. A drag shows its times live and becomes one step when released; Escape drops
// it. On a focused block the arrow keys move it by a frame.
import { S } from '../state.js';
import { $ } from '../dom.js';
import { getState, change } from '../work.js';
import { videoFacts } from '../facts.js';
import { currentPick, pickCue } from '../pick.js';
import { playhead, videoLength, seek } from '../player.js';
import { timeOf, xOf } from '../engine/stripView.js';
import { planDrag, dragTo, hitCue } from '../engine/stripDrag.js';
import { minGap, frameStep } from '../engine/frames.js';
import { retime } from '../engine/timing.js';
import { stripView, setLive, scrollStrip, zoomBy, reveal, redraw } from './strip.js';
import { blockButton } from './stripBlocks.js';
import { RULER } from './stripDraw.js';

/** @typedef {import('../engine/stripDrag.js').DragPart} DragPart */

/** How far a snap reaches, CSS pixels. */
const SNAP_PX = 8;
/** How wide a block's edge grips, CSS pixels. */
const GRIP_PX = 6;
/** A press that moves less than this is a click, CSS pixels. */
const CLICK_PX = 3;
/** Seeks land just inside a cue, so the preview shows it rather than its predecessor. */
const INTO_CUE = 0.01;
/** Zoom per wheel pixel with Ctrl held. */
const WHEEL_ZOOM = 0.002;
const STEP_LABEL = { move: 'Untertitel verschoben', start: 'Anfang verschoben', end: 'Ende verschoben' };
const CURSOR = { move: 'grab', start: 'ew-resize', end: 'ew-resize' };

/**
 * The press under way, or null: a drag of the ruler, of a block or a press on empty strip.
 * @type {{kind:'ruler', x:number}|{kind:'empty', x0:number}|
 *   {kind:'cue', i:number, part:DragPart, x0:number, t0:number, moved:boolean,
 *    plan:import('../engine/stripDrag.js').DragPlan, at:{s:number,e:number}}|null}
 */
let press = null;
/** Counts focus entries into the blocks: nudges during one entry are one undo step. */
let entries = 0;
let nudgeKey = '';

/** The lane's x of a pointer event, CSS pixels. @param {MouseEvent} e */
const laneX = (e) => e.clientX - $('lane').getBoundingClientRect().left;
/** @param {MouseEvent} e */
const laneY = (e) => e.clientY - $('lane').getBoundingClientRect().top;

/** What a drag of cue i goes by now. @param {number} i */
function plan(i) {
  const { cues, words } = getState();
  return planDrag(cues, i, { words, playhead: playhead(), duration: videoLength(), gap: minGap(videoFacts().fps) });
}

/**
 * Gives cue i new times as one step.
 * @param {number} i @param {{s:number, e:number}} at @param {DragPart} part @param {string} [key]
 */
function commit(i, at, part, key) {
  const cue = getState().cues[i];
  if (!cue || (cue.s === at.s && cue.e === at.e)) return;
  change(STEP_LABEL[part], (w) => ({ cues: retime(w.cues, i, at.s, at.e), edited: true }), key);
}

/**
 * Picks cue i from the strip: its block takes the focus, the video goes to where it was clicked
 * (or the cue's start), so the cue shows and a split there cuts where the user pointed.
 * @param {number} i @param {number} [t]
 */
function pickBlock(i, t) {
  const cue = getState().cues[i];
  if (!cue) return;
  pickCue(i, { from: 'strip' });
  const into = Math.min(cue.e - INTO_CUE, Math.max(cue.s + INTO_CUE, t ?? cue.s));
  seek(into);
  redraw.flush();
  blockButton(i)?.focus({ preventScroll: true });
}

/** @param {PointerEvent} e */
function onDown(e) {
  if (e.button !== 0 || S.busy) return;
  const x = laneX(e);
  $('lane').setPointerCapture(e.pointerId);
  e.preventDefault();
  if (laneY(e) < RULER) {
    press = { kind: 'ruler', x };
    return;
  }
  const view = stripView();
  const hit = hitCue(getState().cues, x, (t) => xOf(t, view), GRIP_PX);
  if (!hit) {
    press = { kind: 'empty', x0: x };
    return;
  }
  const p = plan(hit.i);
  press = { kind: 'cue', i: hit.i, part: hit.part, x0: x, t0: timeOf(x, view), moved: false, plan: p, at: { s: p.s0, e: p.e0 } };
}

/** @param {PointerEvent} e */
function onMove(e) {
  const x = laneX(e);
  if (!press) {
    const view = stripView();
    const hit = laneY(e) >= RULER ? hitCue(getState().cues, x, (t) => xOf(t, view), GRIP_PX) : null;
    $('lane').style.cursor = hit ? CURSOR[hit.part] : laneY(e) < RULER ? 'grab' : '';
    return;
  }
  if (press.kind === 'ruler') {
    scrollStrip(press.x - x);
    press.x = x;
    return;
  }
  if (press.kind !== 'cue') return;
  if (!press.moved && Math.abs(x - press.x0) < CLICK_PX) return;
  press.moved = true;
  const view = stripView();
  const reach = e.altKey ? 0 : (SNAP_PX * view.span) / view.width;
  press.at = dragTo(press.plan, press.part, timeOf(x, view) - press.t0, reach);
  setLive({ i: press.i, ...press.at });
}

/** @param {PointerEvent} e */
function onUp(e) {
  const done = press;
  press = null;
  if (!done) return;
  if (done.kind === 'empty' && Math.abs(laneX(e) - done.x0) < CLICK_PX) seek(timeOf(laneX(e), stripView()));
  if (done.kind !== 'cue') return;
  if (!done.moved) {
    pickBlock(done.i, timeOf(laneX(e), stripView()));
    return;
  }
  setLive(null);
  commit(done.i, done.at, done.part);
  // a drag never passes a neighbour, so the cue keeps its place in the list
  pickCue(done.i, { from: 'strip' });
}

/** Escape drops a drag under way: the cue stays where it was. @param {KeyboardEvent} e */
function onEscape(e) {
  if (e.key !== 'Escape' || !press) return;
  e.preventDefault();
  e.stopPropagation();
  if (press.kind === 'cue' && press.moved) setLive(null);
  press = null;
}

/** @param {MouseEvent} e */
function onDouble(e) {
  if (laneY(e) < RULER) return;
  const view = stripView();
  const hit = hitCue(getState().cues, laneX(e), (t) => xOf(t, view), GRIP_PX);
  if (hit) pickCue(hit.i, { from: 'strip', how: 'edit' });
}

/** Wheel: scroll; with Ctrl: zoom around the pointer. @param {WheelEvent} e */
function onWheel(e) {
  e.preventDefault();
  const d = e.deltaMode === 1 ? 16 : 1; // lines to pixels
  if (e.ctrlKey) zoomBy(Math.exp(-e.deltaY * d * WHEEL_ZOOM), laneX(e));
  else scrollStrip((Math.abs(e.deltaX) > Math.abs(e.deltaY) ? e.deltaX : e.deltaY) * d);
}

/**
 * Keys on a focused block: ← / → move it by a frame (Shift: only its start, Ctrl: only its
 * end), ↑ / ↓ go to the previous or next block.
 * @param {KeyboardEvent} e
 */
function onBlockKey(e) {
  const b = e.target;
  if (!(b instanceof HTMLElement) || !b.dataset.i || e.altKey || e.metaKey || S.busy) return;
  const i = Number(b.dataset.i);
  const { cues } = getState();
  if (e.key === 'ArrowUp' || e.key === 'ArrowDown') {
    e.preventDefault();
    const to = i + (e.key === 'ArrowUp' ? -1 : 1);
    if (cues[to]) {
      reveal(cues[to]);
      pickBlock(to);
    }
    return;
  }
  if (e.key !== 'ArrowLeft' && e.key !== 'ArrowRight') return;
  e.preventDefault();
  /** @type {DragPart} */
  const part = e.shiftKey ? 'start' : e.ctrlKey ? 'end' : 'move';
  const step = frameStep(videoFacts().fps) * (e.key === 'ArrowLeft' ? -1 : 1);
  commit(i, dragTo(plan(i), part, step, 0), part, nudgeKey);
}

/** A block that takes the focus picks its cue, so the list marks its row. @param {FocusEvent} e */
function onBlockFocus(e) {
  const b = e.target;
  if (!(b instanceof HTMLElement) || !b.dataset.i) return;
  nudgeKey = `nudge ${++entries}`;
  const i = Number(b.dataset.i);
  if (currentPick()?.i !== i) pickCue(i, { from: 'strip' });
}

/** Enter or Space on a focused block goes to its cue. @param {MouseEvent} e */
function onBlockClick(e) {
  const b = e.target;
  if (b instanceof HTMLElement && b.dataset.i) pickBlock(Number(b.dataset.i));
}

/** Wires the pointer, wheel and keys of the strip. */
export function bindStripEdit() {
  const lane = $('lane');
  lane.addEventListener('pointerdown', onDown);
  lane.addEventListener('pointermove', onMove);
  lane.addEventListener('pointerup', onUp);
  lane.addEventListener('pointercancel', () => {
    if (press?.kind === 'cue' && press.moved) setLive(null);
    press = null;
  });
  lane.addEventListener('dblclick', onDouble);
  lane.addEventListener('wheel', onWheel, { passive: false });
  document.addEventListener('keydown', onEscape, true);
  const blocks = $('stripBlocks');
  blocks.addEventListener('keydown', onBlockKey);
  blocks.addEventListener('focusin', onBlockFocus);
  blocks.addEventListener('click', onBlockClick);
}
