// Script alignment speed in Chromium: the page's aligner against the plain algorithm on a
// one-hour script (9,000 tokens, 10 % of the recognised words changed), on a script
// 3,000 tokens longer than the recognition, and on the one-hour script with one pasted
// token of 60,000 characters. Prints both times (wall and the page thread's
// CPU) and checks the maps agree.
//   node bench/align.bench.js [--no-baseline]
import { readFile } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { ROOT, launchBrowser } from '../tests/e2e/harness.js';

const ORIGIN = 'http://bench.localhost';
const withBaseline = !process.argv.includes('--no-baseline');

/** Runs inside the page: builds both cases' comparison forms and keeps them on `window`. */
async function setUp() {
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
  const pasted = spoken.slice();
  pasted.splice(4500, 0, 'x'.repeat(60000)); // a pasted run without blanks
  const cases = [
    ['1 hour: 9,000 tokens, 10 % changed', spoken, heard],
    ['script 3,000 tokens longer', longer, heard],
    ['1 hour with one token of 60,000 characters', pasted, heard],
  ].map(([name, script, recognised]) => {
    const a = script.map(norm);
    const b = recognised.map(norm);
    return { name, a, b, N: a.length, M: b.length, K: band(a.length, b.length).K };
  });
  alignForms(cases[0].a.slice(0, 300), cases[0].b.slice(0, 300)); // warm up the compiler
  /** @type {any} */ (window).bench = { cases, alignForms, alignReference, maps: {} };
  return cases.map(({ name, N, M, K }) => ({ name, N, M, K }));
}

/** Runs inside the page: one alignment of case k, its map kept under `key`. */
function alignOnce([k, key]) {
  const { cases, alignForms, alignReference, maps } = /** @type {any} */ (window).bench;
  const { a, b } = cases[k];
  const t0 = performance.now();
  maps[key] = (key === 'plain' ? alignReference : alignForms)(a, b);
  return performance.now() - t0;
}

/** Runs inside the page: the share of matched tokens and whether both maps agree. */
function compare(withBaseline) {
  const { fast, plain } = /** @type {any} */ (window).bench.maps;
  let hits = 0;
  for (const x of fast) if (x >= 0) hits++;
  const identical = withBaseline ? plain.length === fast.length && plain.every((x, k) => x === fast[k]) : null;
  return { matched: Math.round((hits * 100) / fast.length), identical };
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
  // The machine is shared: besides the wall time, the page thread's own CPU time, which
  // other processes do not inflate.
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');
  const threadTime = async () =>
    (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'ThreadTime').value * 1000;
  /** Best wall and CPU milliseconds over `runs` alignments. */
  const time = async (k, key, runs) => {
    let wall = Infinity;
    let cpu = Infinity;
    for (let r = 0; r < runs; r++) {
      const c0 = await threadTime();
      wall = Math.min(wall, await page.evaluate(alignOnce, [k, key]));
      cpu = Math.min(cpu, (await threadTime()) - c0);
    }
    return `${(wall / 1000).toFixed(3)} s (CPU ${(cpu / 1000).toFixed(3)} s)`;
  };
  const cases = await page.evaluate(setUp);
  console.log(`load average ${os.loadavg().map((x) => x.toFixed(1)).join(' ')} on ${os.cpus().length} cores; best of 3`);
  let allSame = true;
  for (const [k, c] of cases.entries()) {
    const fast = await time(k, 'fast', 3);
    const plain = withBaseline ? await time(k, 'plain', 1) : '';
    const { matched, identical } = await page.evaluate(compare, withBaseline);
    console.log(`${c.name} (N ${c.N}, M ${c.M}, K ${c.K}, ${matched} % matched):\n  fast ${fast}`
      + (withBaseline ? `\n  plain ${plain}\n  maps identical: ${identical ? 'yes' : 'NO'}` : ''));
    if (identical === false) allSame = false;
  }
  if (!allSame) process.exitCode = 1;
} finally {
  await browser.close();
}
