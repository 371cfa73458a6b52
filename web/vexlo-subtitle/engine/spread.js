// Time shared out over words that have none of their own, in proportion to their length.

/**
 * Spreads the span from A to Z over texts in proportion to their length plus one: each
 * starts where the one before ends and the last ends at Z, but none lasts under 0.05 s.
 * When Z lies before A the times run backwards.
 * @param {readonly string[]} texts lengths count UTF-16 code units, punctuation included
 * @param {number} A @param {number} Z
 * @returns {{s:number, e:number}[]}
 */
export function spreadTimes(texts, A, Z) {
  let total = 0;
  for (const t of texts) total += t.length + 1;
  let acc = 0;
  return texts.map((t) => {
    const s = A + ((Z - A) * acc) / total;
    acc += t.length + 1;
    return { s, e: Math.max(s + 0.05, A + ((Z - A) * acc) / total) };
  });
}
