// Reading speed of a subtitle: characters per second and the limits a cue may break.
// The limits live here and nowhere else.

/** Most characters per second a viewer reads comfortably. */
export const MAX_CPS = 17;
/** Shortest time a subtitle should stand, in seconds. */
export const MIN_DURATION = 0.83;
/** Longest time a subtitle should stand, in seconds. */
export const MAX_DURATION = 7;

/**
 * Characters per second of a cue, whole (halves up): every character of its text, blanks
 * included, over its duration. This is the figure the row shows and the limit is held to.
 * @param {{s:number, e:number, t:string}} cue
 */
export function cps(cue) {
  const duration = cue.e - cue.s;
  return duration > 0 ? Math.round(cue.t.length / duration) : 0;
}

/**
 * What a cue breaks, as sentences for its tool tip; empty when it reads well.
 * @param {{s:number, e:number, t:string}} cue
 * @returns {string[]}
 */
export function readingFaults(cue) {
  const faults = [];
  const speed = cps(cue);
  // Durations come from times kept to milliseconds: compare them in milliseconds too.
  const ms = Math.round((cue.e - cue.s) * 1000);
  if (speed > MAX_CPS) faults.push(`Zu schnell zum Lesen: ${speed} Zeichen pro Sekunde (höchstens ${MAX_CPS}).`);
  if (ms < MIN_DURATION * 1000) faults.push(`Kürzer als ${String(MIN_DURATION).replace('.', ',')} s.`);
  if (ms > MAX_DURATION * 1000) faults.push(`Länger als ${String(MAX_DURATION).replace('.', ',')} s.`);
  return faults;
}
