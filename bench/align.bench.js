// Script alignment speed in Chromium: the page's aligner against the plain algorithm on a
// one-hour script (9,000 tokens, 10 % of the recognised words changed) and on a script
// 3,000 tokens longer than the recognition. Prints both times and checks the maps agree.
//   node bench/align.bench.js [--no-baseline]
import { readFile } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { ROOT, launchBrowser } from '../tests/e2e/harness.js';

const ORIGIN = 'http://bench.localhost';
const withBaseline = !process.argv.includes('--no-baseline');

/** Runs inside the page: builds the texts, times both aligners, compares their maps. */
async function measure({ withBaseline }) {
  const { alignForms, norm, band } = await import('/web/vexlo-subtitle/engine/script.js');
  const { alignReference } = await import('/bench/align.reference.js');

  let seed = 7;
  const rnd = () => ((seed = (Math.imul(seed, 1103515245) + 12345) >>> 0) / 2 ** 32);
  const syl = ['ge', 'hen', 'wir', 'in', 'den', 'wald', 'und', 'dann', 'nach', 'hau', 'se', 'das', 'ist',
    'ein', 'zie', 'lich', 'lan', 'ger', 'satz', 'mit', 'vie', 'len', 'wör', 'tern', 'drin', 'schö', 'ne', 'zeit'];
  // A vocabulary of 3,000 words used with Zipf frequencies, as in speech.
  const vocab = Array.from({ length: 3000 }, (_, k) => {
    let w = '';
    const n = 1 + (k % 4);
    for (let s = 0; s < n; s++) w += syl[Math.floor(rnd() * syl.length)];
    return k % 7 === 0 ? w[0].toUpperCase() + w.slice(1) + ',' : w;
  });
  const zipf = () => vocab[Math.min(vocab.length - 1, Math.floor(Math.exp(rnd() * Math.log(vocab.length))) - 1)];
  const text = (n) => Array.from({ length: n }, zipf);
  /** The recognition: the spoken words with a share of them misheard, dropped or doubled. */
  const hear = (spoken, share) => spoken.flatMap((w) => {
    if (rnd() >= share) return [w];
    const r = rnd();
    if (r < 0.5) return [zipf()];
    if (r < 0.65) return [];
    if (r < 0.8) return [w, zipf()];
    return [w.slice(0, -1) + 'x'];
  });

  const spoken = text(9000);
  const heard = hear(spoken, 0.1);
  const longer = spoken.slice();
  while (longer.length < heard.length + 3000) longer.splice(Math.floor(rnd() * longer.length), 0, zipf());
  const cases = [
    ['1 hour: 9,000 tokens, 10 % changed', spoken, heard],
    ['script 3,000 tokens longer', longer, heard],
  ];
  const out = [];
  for (const [name, script, recognised] of cases) {
    const a = script.map(norm);
    const b = recognised.map(norm);
    alignForms(a.slice(0, 300), b.slice(0, 300)); // warm up the compiler
    // best of three: the machine is shared, the fastest run is the least disturbed one
    /** @type {Int32Array} */
    let fast = new Int32Array(0);
    let fastMs = Infinity;
    for (let run = 0; run < 3; run++) {
      const t0 = performance.now();
      fast = alignForms(a, b);
      fastMs = Math.min(fastMs, performance.now() - t0);
    }
    const row = { name, N: a.length, M: b.length, K: band(a.length, b.length).K, fastMs };
    let hits = 0;
    for (const x of fast) if (x >= 0) hits++;
    row.matched = Math.round((hits * 100) / fast.length);
    if (withBaseline) {
      const t2 = performance.now();
      const plain = alignReference(a, b);
      row.plainMs = performance.now() - t2;
      row.identical = plain.length === fast.length && plain.every((x, k) => x === fast[k]);
    }
    out.push(row);
  }
  return out;
}

const browser = await launchBrowser({ args: ['--js-flags=--max-old-space-size=4096'] });
try {
  const page = await browser.newPage();
  await page.route(`${ORIGIN}/**`, async (route) => {
    const rel = decodeURIComponent(new URL(route.request().url()).pathname);
    if (rel === '/') return route.fulfill({ contentType: 'text/html', body: '<!doctype html><title>bench</title>' });
    const file = path.join(ROOT, path.normalize(rel));
    if (!file.startsWith(ROOT + path.sep)) return route.fulfill({ status: 404 });
    try {
      return route.fulfill({ contentType: 'text/javascript', body: await readFile(file) });
    } catch {
      return route.fulfill({ status: 404 });
    }
  });
  await page.goto(ORIGIN + '/');
  page.setDefaultTimeout(0);
  const rows = await page.evaluate(measure, { withBaseline });
  console.log(`load average ${os.loadavg().map((x) => x.toFixed(1)).join(' ')} on ${os.cpus().length} cores`);
  let allSame = true;
  for (const r of rows) {
    const plain = r.plainMs === undefined ? '' : `   plain ${(r.plainMs / 1000).toFixed(2)} s   maps identical: ${r.identical ? 'yes' : 'NO'}`;
    console.log(`${r.name} (N ${r.N}, M ${r.M}, K ${r.K}, ${r.matched} % matched): `
      + `fast ${(r.fastMs / 1000).toFixed(3)} s${plain}`);
    if (r.identical === false) allSame = false;
  }
  if (!allSame) process.exitCode = 1;
} finally {
  await browser.close();
}
