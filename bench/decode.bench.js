// Sound extraction in Chromium, on the real tool page: decoding the sound of a 10-minute
// video to 16 kHz mono (decodeAudio) and packing it as WAV (wav). Prints the time of each
// step and the page's memory: the renderer's peak resident size (VmHWM) and the JS heap.
// Needs the build (build/vexlo-pageserver).
//   node bench/decode.bench.js [runs]
import { readFileSync } from 'node:fs';
import { startServer, launchBrowser, openTool, CHROMIUM_ARGS } from '../tests/e2e/harness.js';
import { makeVideo } from '../tests/fixtures/media.js';

const RUNS = Number(process.argv[2]) || 3;
const MB = (b) => `${(b / 1048576).toFixed(1)} MB`;

/** Resident size figures (kB → bytes) of a process, from /proc. */
function rss(pid) {
  const st = readFileSync(`/proc/${pid}/status`, 'utf8');
  const kb = (k) => Number(new RegExp(`^${k}:\\s+(\\d+)`, 'm').exec(st)?.[1] ?? 0) * 1024;
  return { now: kb('VmRSS'), peak: kb('VmHWM') };
}

/** Resident sizes of every renderer process Chromium runs now, by process id. */
async function renderers(cdp) {
  const { processInfo } = await cdp.send('SystemInfo.getProcessInfo');
  const out = new Map();
  for (const p of processInfo.filter((x) => x.type === 'renderer')) {
    try { out.set(p.id, rss(p.id)); } catch { /* ended meanwhile */ }
  }
  return out;
}

const video = makeVideo({ dur: 600, w: 320, h: 180, tone: true, name: 'bench-10min-tone.mp4' });
const server = await startServer();
const browser = await launchBrowser({ args: [...CHROMIUM_ARGS, '--enable-precise-memory-info'] });
const cdp = await browser.newBrowserCDPSession();
const rows = [];
try {
  for (let run = 0; run < RUNS; run++) {
    const page = await openTool(browser, server.origin);
    await page.setInputFiles('#drop input[type=file]', video);
    await page.waitForFunction(() => !document.getElementById('go').disabled, null, { timeout: 120000 });
    const before = await renderers(cdp);

    const page1 = await page.context().newCDPSession(page);
    await page1.send('Performance.enable');
    let heapPeak = 0;
    let sampling = true;
    const sampler = (async () => {
      while (sampling) {
        const { metrics } = await page1.send('Performance.getMetrics');
        heapPeak = Math.max(heapPeak, metrics.find((m) => m.name === 'JSHeapUsedSize').value);
        await new Promise((r) => setTimeout(r, 50));
      }
    })();
    const r = await page.evaluate(async () => {
      const { S } = await import('/vexlo-subtitle/state.js');
      const { decodeAudio } = await import('/vexlo-subtitle/speech/audio.js');
      const { wav } = await import('/vexlo-subtitle/speech/wav.js');
      const t0 = performance.now();
      const samples = await decodeAudio(S.file);
      const t1 = performance.now();
      const blob = wav(samples);
      const t2 = performance.now();
      return { decode: t1 - t0, wav: t2 - t1, frames: samples.length, bytes: blob.size, fileBytes: S.file.size };
    }, null);
    sampling = false;
    await sampler;
    // The page's renderer is the one whose peak grew the most during the work.
    const after = await renderers(cdp);
    const [pid] = [...after.keys()].filter((id) => before.has(id))
      .sort((a, b) => (after.get(b).peak - before.get(b).peak) - (after.get(a).peak - before.get(a).peak));
    rows.push({ ...r, rssBefore: before.get(pid).now, rssPeak: after.get(pid).peak, heapPeak });
    await page.context().close();
  }
} finally {
  await browser.close();
  server.stop();
}

const median = (k) => [...rows.map((r) => r[k])].sort((a, b) => a - b)[Math.floor(rows.length / 2)];
const r0 = rows[0];
console.log(`video: 10:00, ${MB(r0.fileBytes)}; sound: ${r0.frames} frames at 16 kHz; WAV ${MB(r0.bytes)}`);
rows.forEach((r, i) => console.log(
  `run ${i + 1}: decode ${r.decode.toFixed(0)} ms, wav ${r.wav.toFixed(0)} ms, total ${(r.decode + r.wav).toFixed(0)} ms; `
  + `renderer RSS ${MB(r.rssBefore)} before, peak ${MB(r.rssPeak)} (+${MB(r.rssPeak - r.rssBefore)}); JS heap peak ${MB(r.heapPeak)}`,
));
console.log(`median: decode ${median('decode').toFixed(0)} ms, wav ${median('wav').toFixed(0)} ms, `
  + `${(600000 / (median('decode') + median('wav'))).toFixed(0)}× real time; peak renderer RSS ${MB(median('rssPeak'))}`);
