import { burst, drawEvery, stepsDue, tick, waitForDrawing } from './particles.js';
import { reducedMotion } from './motion.js';
import { onWatched } from './watch.js';

/** Steps moved without drawing, in a drawing of several steps. */
const unseen = () => {};

/**
 * Gives a main button (inside its `.magic` wrapper) its particle effect: a canvas behind
 * the button with rising sparks, and a burst on every click. With reduced motion the canvas
 * is placed but never drawn. While no one can see the canvas (scrolled away, the window
 * not focused or minimised, the page hidden) no frames are asked for at all: each drawn
 * frame costs the web view a repaint of the canvas, and the sparks simply go on where they
 * were once it is back in sight.
 * @param {HTMLButtonElement} btn
 */
export function vexloMagic(btn) {
  const wrap = btn?.parentElement;
  if (!wrap) return;
  const cv = document.createElement('canvas');
  cv.className = 'fx';
  cv.setAttribute('aria-hidden', 'true');
  wrap.insertBefore(cv, wrap.firstChild);
  if (reducedMotion()) return;

  const ctx = cv.getContext('2d');
  if (!ctx) return;
  const ratio = Math.min(2, window.devicePixelRatio || 1);
  let W = 0;
  let H = 0;
  const fit = () => {
    W = cv.clientWidth;
    H = cv.clientHeight;
    cv.width = Math.round(W * ratio);
    cv.height = Math.round(H * ratio);
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
  };
  fit();
  window.addEventListener('resize', fit);
  if (typeof ResizeObserver === 'function') new ResizeObserver(fit).observe(wrap);

  /** @type {import('./particles.js').Spark[]} */
  const ps = [];
  // A disabled button gets no click events at all, so it never bursts.
  btn.addEventListener('click', () => burst(ps, W, H, Math.random));

  /** @param {import('./particles.js').Spark} p @param {number} alpha @param {string} color */
  const draw = (p, alpha, color) => {
    ctx.globalAlpha = alpha;
    ctx.fillStyle = color;
    ctx.beginPath();
    ctx.arc(p.x, p.y, p.r, 0, Math.PI * 2);
    ctx.fill();
  };
  let seen = true;
  let asked = false;
  /** @type {import('./particles.js').Pace} */
  const pace = { last: null, carry: 0 };
  const ask = () => {
    if (asked) return;
    asked = true;
    const wait = waitForDrawing(pace, performance.now(), drawEvery(ps));
    if (wait > 0) setTimeout(() => requestAnimationFrame(frame), wait);
    else requestAnimationFrame(frame);
  };
  let watchedNow = onWatched((now) => {
    watchedNow = now;
    if (now) ask();
  });
  /** @param {number} now */
  const frame = (now) => {
    asked = false;
    if (!seen || !watchedNow) {
      pace.last = null;
      return;
    }
    const steps = stepsDue(pace, now, drawEvery(ps));
    if (steps > 0) {
      for (let i = 1; i < steps; i++) tick(ps, W, H, btn.disabled, Math.random, unseen);
      ctx.clearRect(0, 0, W, H);
      ctx.shadowColor = '#B48AF7';
      ctx.shadowBlur = 6;
      tick(ps, W, H, btn.disabled, Math.random, draw);
      ctx.globalAlpha = 1;
    }
    ask();
  };
  if (typeof IntersectionObserver === 'function') {
    new IntersectionObserver((entries) => {
      seen = entries[entries.length - 1].isIntersecting;
      if (seen) ask();
    }).observe(cv);
  }
  ask();
}
