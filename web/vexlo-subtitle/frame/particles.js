// Particle math of the main buttons' sparkle: pure, so it can be checked without a canvas.
// Coordinates are CSS pixels of the effect canvas (W × H), velocities pixels per frame.

/** @typedef {{x:number, y:number, vx:number, vy:number, l:number, d:number, r:number}} Spark */

/** Ambient sparks stop spawning at this many live particles; bursts may exceed it. */
export const AMBIENT_CAP = 26;
export const BURST_COUNT = 40;
export const COLORS = ['#D4B5FE', '#B48AF7'];

/**
 * A spark rising slowly from just above the button's lower edge.
 * @param {number} W @param {number} H @param {() => number} rnd
 * @returns {Spark}
 */
export function ambientSpark(W, H, rnd) {
  return {
    x: 30 + rnd() * (W - 60),
    y: H - 44,
    vx: (rnd() - 0.5) * 0.25,
    vy: -0.25 - rnd() * 0.55,
    l: 1,
    d: 0.006 + rnd() * 0.01,
    r: 0.6 + rnd() * 1.2,
  };
}

/**
 * A spark flying out of the canvas centre in any direction, slightly upwards.
 * @param {number} W @param {number} H @param {() => number} rnd
 * @returns {Spark}
 */
export function burstSpark(W, H, rnd) {
  const a = rnd() * Math.PI * 2;
  const s = 1.5 + rnd() * 3.5;
  return {
    x: W / 2,
    y: H / 2,
    vx: Math.cos(a) * s,
    vy: Math.sin(a) * s - 1,
    l: 1,
    d: 0.018 + rnd() * 0.02,
    r: 1 + rnd() * 1.8,
  };
}

/**
 * Adds the sparks of one click.
 * @param {Spark[]} ps @param {number} W @param {number} H @param {() => number} rnd
 */
export function burst(ps, W, H, rnd) {
  for (let i = 0; i < BURST_COUNT; i++) ps.push(burstSpark(W, H, rnd));
}

/**
 * One animation frame: maybe spawn an ambient spark (rarer on a disabled button), move, age
 * and drop particles from last to first, and hand each survivor to `draw` with its opacity
 * and a colour drawn anew every frame.
 * @param {Spark[]} ps  changed in place
 * @param {number} W @param {number} H
 * @param {boolean} disabled
 * @param {() => number} rnd
 * @param {(p: Spark, alpha: number, color: string) => void} draw
 */
export function tick(ps, W, H, disabled, rnd, draw) {
  if (ps.length < AMBIENT_CAP && rnd() < (disabled ? 0.12 : 0.3)) ps.push(ambientSpark(W, H, rnd));
  for (let i = ps.length - 1; i >= 0; i--) {
    const p = ps[i];
    p.x += p.vx;
    p.y += p.vy;
    if (p.r > 1.5) p.vy += 0.03;
    p.l -= p.d;
    if (p.l <= 0) { ps.splice(i, 1); continue; }
    draw(p, p.l * 0.9, rnd() < 0.5 ? COLORS[0] : COLORS[1]);
  }
}

/** Sparks move in steps of a 60 Hz frame, whatever rate the display draws at. */
export const STEP_MS = 1000 / 60;
/**
 * The shortest time between two drawings (ms) while only ambient sparks rise: 30 a second.
 * They move less than a pixel a step, and side by side with drawings at 60 a second their
 * trails look alike. Burst sparks move up to 5 pixels a step: at 30 drawings a second
 * their rays break into dots, so while one flies every step is drawn.
 */
export const AMBIENT_DRAW_MS = 1000 / 30;
/** A spark faster than this (pixels a step) is drawn at every step. */
const FAST = 1;

/**
 * The shortest time between two drawings of these sparks (ms); 0 draws every step.
 * @param {Spark[]} ps
 * @returns {number}
 */
export function drawEvery(ps) {
  for (const p of ps) if (p.vx * p.vx + p.vy * p.vy > FAST * FAST) return 0;
  return AMBIENT_DRAW_MS;
}

/** A frame that comes this much early still counts as on time (frame clocks jitter). */
const EARLY_MS = 4;
/** At most this many steps are made up at once after the page was slow. */
const MAX_STEPS = 4;

/** How long before a drawing is due the frame is asked for: about half a 60 Hz frame. */
const ASK_AHEAD_MS = 8;

/**
 * A drawing clock: when the last drawing was, and the time since then not yet turned into steps.
 * @typedef {{last: number|null, carry: number}} Pace
 */

/**
 * How many steps the sparks move in the animation frame at `now` (ms): none while less than
 * `drawMs` has passed since the last drawing (the frame is left as it is), else the steps of
 * the time that passed. The first frame after a rest (`last` null) moves one step.
 * @param {Pace} pace changed in place
 * @param {number} now
 * @param {number} drawMs the shortest time between two drawings; 0 draws every frame
 * @returns {number}
 */
export function stepsDue(pace, now, drawMs) {
  if (pace.last === null) {
    pace.last = now;
    pace.carry = 0;
    return 1;
  }
  const gap = now - pace.last;
  if (gap < drawMs - EARLY_MS) return 0;
  const time = pace.carry + gap;
  // a frame a hair early (the clock's rounding) still makes its step
  const steps = Math.floor((time + 0.5) / STEP_MS);
  if (steps === 0) return 0;
  pace.last = now;
  pace.carry = steps > MAX_STEPS ? 0 : time - steps * STEP_MS;
  return Math.min(steps, MAX_STEPS);
}

/**
 * How long to wait (ms, from `now`) before asking for the animation frame of the next
 * drawing. Waiting on a timer instead of on frames that draw nothing spares the web view
 * the work of every display frame in between.
 * @param {Pace} pace @param {number} now @param {number} drawMs
 * @returns {number}
 */
export function waitForDrawing(pace, now, drawMs) {
  return pace.last === null ? 0 : Math.max(0, pace.last + drawMs - ASK_AHEAD_MS - now);
}
