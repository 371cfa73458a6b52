// Reads the WAV the page uploads and judges it as the speech service would:
// the exact header of 16 kHz mono 16-bit PCM, and sound where the words are.

/**
 * @param {Buffer} b
 * @returns {{problems:string[], n:number, seconds:number, samples:Int16Array}}
 */
export function readWav(b) {
  const problems = [];
  const want = (cond, what) => { if (!cond) problems.push(what); };
  if (b.length < 44) return { problems: ['WAV kürzer als sein Kopf'], n: 0, seconds: 0, samples: new Int16Array(0) };
  const n = (b.length - 44) / 2;
  want(b.toString('ascii', 0, 4) === 'RIFF', 'RIFF fehlt');
  want(b.readUInt32LE(4) === b.length - 8, `RIFF-Größe ${b.readUInt32LE(4)} statt ${b.length - 8}`);
  want(b.toString('ascii', 8, 12) === 'WAVE', 'WAVE fehlt');
  want(b.toString('ascii', 12, 16) === 'fmt ', 'fmt fehlt');
  want(b.readUInt32LE(16) === 16, 'fmt-Größe');
  want(b.readUInt16LE(20) === 1, 'kein PCM');
  want(b.readUInt16LE(22) === 1, `${b.readUInt16LE(22)} Kanäle`);
  want(b.readUInt32LE(24) === 16000, `Rate ${b.readUInt32LE(24)}`);
  want(b.readUInt32LE(28) === 32000, 'Byterate');
  want(b.readUInt16LE(32) === 2, 'Blockgröße');
  want(b.readUInt16LE(34) === 16, 'Bittiefe');
  want(b.toString('ascii', 36, 40) === 'data', 'data fehlt');
  want(b.readUInt32LE(40) === b.length - 44, `data-Größe ${b.readUInt32LE(40)} statt ${b.length - 44}`);
  want(Number.isInteger(n), 'ungerade Datenlänge');
  const samples = new Int16Array(Math.floor(n));
  for (let i = 0; i < samples.length; i++) samples[i] = b.readInt16LE(44 + 2 * i);
  return { problems, n: samples.length, seconds: samples.length / 16000, samples };
}

/** Root-mean-square level of a stretch of samples, 0…1. */
export function rms(samples, from, to) {
  const a = Math.max(0, Math.floor(from * 16000));
  const z = Math.min(samples.length, Math.ceil(to * 16000));
  if (z <= a) return 0;
  let sum = 0;
  for (let i = a; i < z; i++) sum += (samples[i] / 32768) ** 2;
  return Math.sqrt(sum / (z - a));
}

/**
 * Checks that the sound sits where the words are said: every word louder than the
 * quietest pause between words by a clear margin.
 * @param {Int16Array} samples
 * @param {{text:string,start:number,end:number}[]} words  in time order
 * @returns {string[]} problems
 */
export function speechWhereWords(samples, words) {
  if (words.length < 2) return [];
  const pauses = [];
  for (let i = 1; i < words.length; i++) {
    const a = words[i - 1].end + 0.04;
    const z = words[i].start - 0.04;
    if (z - a >= 0.08) pauses.push(rms(samples, a, z));
  }
  const quiet = pauses.length ? Math.max(...pauses) : 0;
  const problems = [];
  for (const w of words) {
    const level = rms(samples, w.start, w.end);
    if (!(level > 0.02 && level > 4 * quiet)) problems.push(`kein Ton bei „${w.text}“ (${w.start.toFixed(2)}–${w.end.toFixed(2)} s): ${level.toFixed(4)} gegen Pause ${quiet.toFixed(4)}`);
  }
  return problems;
}
