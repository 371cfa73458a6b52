// What the recognition run asks of an engine. The run owns the checks every engine shares,
// the progress box, the hand-over of the words to the work and the closing message; an
// engine owns what only it knows: its own questions (a key, the cost), how it gets the
// sound recognised, and how it stops.

/**
 * @typedef {import('../work.js').TimedWord} TimedWord
 * @typedef {{file: File, lang: string|undefined, terms: string[], speakers: {count: number|null}|null,
 *   cancelled: () => boolean, prog: (pct: number, text: string) => void}} Job
 *   what a run hands its engine: the video, the language code (none: automatic), the names
 *   and terms, whether to tell speakers apart (and how many there are, when known; an
 *   engine that cannot gives its words no speakers), whether the user has cancelled, and the
 *   progress box
 * @typedef {object} Engine
 * @property {() => boolean} ready whether the engine can run at all; says why not and shows
 *   where to mend it when it cannot
 * @property {() => Promise<boolean>} ask the engine's own questions before anything starts
 *   (the cost, the limit); false stops the run, having said why where there is a reason
 * @property {(job: Job) => Promise<TimedWord[]>} words the words heard in the video's sound,
 *   mapped to the timeline but not yet filtered; rejects as the run's error table expects
 *   (status −1: cancelled)
 * @property {() => void} cancel stops what the engine is waiting for, at once where it can
 */

/** The rejection of a run the user cancelled. */
export const CANCELLED = Object.freeze({ status: -1, msg: 'Abgebrochen.' });
