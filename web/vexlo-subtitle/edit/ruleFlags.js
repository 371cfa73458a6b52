// The rules at work on the page: what each cue breaks under the chosen profile, the frame
// rate and the current look, the count of cues that need a look, and the fixes, each one
// step of the work that undo takes back whole.
import { S } from '../state.js';
import { $, altLetter } from '../dom.js';
import { getState, change } from '../work.js';
import { videoFacts, onVideoFacts } from '../facts.js';
import { say } from '../frame/status.js';
import { ST } from '../look/style.js';
import { wrapLines, onShown } from '../look/paint.js';
import { frameSize, videoLength } from '../player.js';
import { checkCues, ownFaults, gapOf } from '../engine/rules.js';
import { fixCues } from '../engine/ruleFix.js';
import { counted as count } from '../engine/text.js';
import { ruleRecord, limitsOf, onRules } from './ruleProfile.js';

/** @typedef {import('../work.js').Cue} Cue */
/** @typedef {import('../engine/rules.js').Fault} Fault */
/** @typedef {import('../engine/rules.js').Rules} Rules */

/** Said after a fix when some cues still break a rule. */
const BY_HAND = 'Bitte den Text kürzen oder die Zeiten von Hand anpassen.';

/** Counts every change of what the flags depend on besides the cues. */
let version = 0;
/** The faults of the cue list checked last, kept until the list or the rules change. */
let last = { cues: /** @type {readonly Cue[]|null} */ (null), version: -1, faults: /** @type {Fault[][]} */ ([]) };
/** A cue's own faults under the current version: a text typed into one row re-checks only that row. */
let own = new WeakMap();
/** The look the flags were checked for: the lines depend on font, size, capitals, area and frame. */
let lookKey = '';
/** @type {Set<() => void>} */
const listeners = new Set();

/** The rules in force: the profile's numbers, the gap at the video's frame rate, the painter's lines. @returns {Rules} */
export function currentRules() {
  const limits = limitsOf(ruleRecord());
  return { limits, gap: gapOf(limits, videoFacts().fps), wrap: wrapLines };
}

/**
 * What every cue of the list breaks, by index; the same arrays until the list or the rules change.
 * @param {readonly Cue[]} cues
 * @returns {Fault[][]}
 */
export function faultsOf(cues) {
  if (last.cues === cues && last.version === version) return last.faults;
  const rules = currentRules();
  /** @param {Cue} cue */
  const ownOf = (cue) => {
    let faults = own.get(cue);
    if (!faults) own.set(cue, (faults = ownFaults(cue, rules)));
    return faults;
  };
  last = { cues, version, faults: checkCues(cues, rules, ownOf) };
  return last.faults;
}

/** How many cues break a rule. @param {readonly Cue[]} cues */
export const hintCount = (cues) => faultsOf(cues).filter((f) => f.length > 0).length;

/**
 * Shows how many cues need a look ("· 3 Hinweise", empty when none do) and lets the button
 * that fixes them all follow.
 * @param {readonly Cue[]} cues
 */
export function showHints(cues) {
  const n = hintCount(cues);
  $('cwarn').textContent = n ? `· ${count(n, 'Hinweis', 'Hinweise')}` : '';
  /** @type {HTMLButtonElement} */ ($('fixAll')).disabled = n === 0;
}

/**
 * Calls fn whenever the flags may have changed without the cues changing: another profile,
 * the frame rate learnt, another look.
 * @param {() => void} fn
 */
export function onFlagsChange(fn) {
  listeners.add(fn);
}

function rulesChanged() {
  version++;
  own = new WeakMap();
  for (const fn of listeners) fn();
}

/**
 * The fixes on a list under the rules in force, and whether they change it.
 * @param {readonly Cue[]} cues @param {readonly import('../work.js').TimedWord[]|null} words
 * @param {number} [only] the index of the one cue to fix
 */
export function fixesOf(cues, words, only) {
  const res = fixCues(cues, currentRules(), { words, end: videoLength(), only });
  const same = res.cues.length === cues.length && res.cues.every((c, i) => c === cues[i]);
  return { ...res, changed: !same };
}

/**
 * Runs the fixes as one step; nothing is recorded when they change nothing.
 * @param {string} label @param {number} [only] the index of the one cue to fix
 */
function runFix(label, only) {
  const { cues, words } = getState();
  const res = fixesOf(cues, words, only);
  if (res.changed) change(label, () => ({ cues: res.cues, edited: true }));
  return res;
}

/** "Alle Hinweise beheben": everything that can be fixed, as one step; the status line counts. */
export function fixAll() {
  const { fixed, left } = runFix('Hinweise behoben');
  if (!left) say(`${count(fixed, 'Hinweis', 'Hinweise')} behoben.`, 'ok');
  else if (fixed) say(`${count(fixed, 'Hinweis', 'Hinweise')} behoben, ${count(left, 'bleibt', 'bleiben')} offen. ${BY_HAND}`);
  else say(`Kein Hinweis ließ sich von selbst beheben, ${count(left, 'bleibt', 'bleiben')} offen. ${BY_HAND}`, 'err');
}

/**
 * The small button of a flagged row: fixes that cue only.
 * @param {number} i its index in the list
 */
export function fixOne(i) {
  const { left } = runFix('Hinweis behoben', i);
  if (left) say(`Dieser Untertitel lässt sich nicht ganz von selbst beheben. ${BY_HAND}`, 'err');
  else say('Hinweis behoben.', 'ok');
}

/** The look that decides how a text breaks into lines, as one text to compare. */
function look() {
  const { w, h } = frameSize();
  return [ST.font, ST.weight, ST.size, ST.upper, ST.box.w, w, h].join(' ');
}

/**
 * How long the look must stay as it is before the lines are checked again: dragging the size
 * slider changes it on every frame, and checking a long list on every frame would stall
 * the drag.
 */
const LOOK_SETTLES = 150;
/** @type {ReturnType<typeof setTimeout>|undefined} */
let lookTimer;

/**
 * Wires the fix-all button and its key Alt+H, and re-checks when the profile or the frame rate changes, or
 * when a repaint shows another look (style changes only repaint, they do not touch the work).
 */
export function bindRuleFlags() {
  $('fixAll').addEventListener('click', fixAll);
  document.addEventListener('keydown', (e) => {
    if (altLetter(e) !== 'h' || S.busy || /** @type {HTMLButtonElement} */ ($('fixAll')).disabled) return;
    e.preventDefault();
    fixAll();
  });
  onRules(rulesChanged);
  // Only the frame rate counts for the rules; the other facts (the growing peaks) change often.
  let fps = videoFacts().fps;
  onVideoFacts((facts) => {
    if (facts.fps === fps) return;
    fps = facts.fps;
    rulesChanged();
  });
  lookKey = look();
  onShown(() => {
    const now = look();
    if (now === lookKey) return;
    lookKey = now;
    clearTimeout(lookTimer);
    lookTimer = setTimeout(rulesChanged, LOOK_SETTLES);
  });
}
