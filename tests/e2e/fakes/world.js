// Everything a speech browser test stands on: the page server, the faked outside
// services, and Chromium sent to them; plus the page steps these tests share.
import { before, after } from 'node:test';
import { startServer, launchBrowser, openTool, CHROMIUM_ARGS } from '../harness.js';
import { spokenVideo } from '../../fixtures/media.js';
import { startServices } from './services.js';
import { status } from '../lookKit.js';

/** Decoding minutes of sound, or loading a video, on a loaded two-core machine can take this long. */
const RUN_WAIT_MS = 180000;

export const TEST_KEY = 'sk_test_0123456789abcdef';

/** The key store record list with this tool's key behind another tool's record. */
export function keyRecords(key = TEST_KEY) {
  return JSON.stringify([
    { id: 'm1abc', p: 'elevenlabs', key, label: 'ElevenLabs' },
    { id: 'm0xyz', p: 'openai', key: 'sk-other-tool', label: 'OpenAI' },
  ]);
}

/**
 * Starts the page server, the fakes and a browser that reaches the fakes under the real host names.
 * @returns {Promise<{scribe:any, rates:any, open:(o?:{key?:boolean|string, storage?:Record<string,string>, init?:string,
 *   bridge?:(cmd:string, args:any) => any, shellInfo?:object}) => Promise<import('playwright-core').Page>, stop:() => Promise<void>}>}
 */
export async function startWorld() {
  const srv = await startServer();
  const services = await startServices({ key: TEST_KEY });
  const browser = await launchBrowser({ args: [...CHROMIUM_ARGS, ...services.args] });
  return {
    scribe: services.scribe,
    rates: services.rates,
    /**
     * Opens the tool page; by default with a stored key. `init` runs before the page's scripts;
     * `bridge` and `shellInfo` stand in for the shell (see openTool).
     */
    async open({ key = true, storage = {}, init, bridge, shellInfo } = {}) {
      const keyed = key ? { 'ob-api-keys': keyRecords(key === true ? TEST_KEY : key) } : {};
      const page = await openTool(browser, srv.origin, {
        storage: { ...keyed, ...storage },
        contextOptions: services.contextOptions,
        bridge,
        shellInfo,
      });
      page.setDefaultTimeout(RUN_WAIT_MS);
      if (init) {
        await page.addInitScript(init);
        await page.reload();
      }
      return page;
    },
    async stop() {
      await browser.close();
      srv.stop();
      await services.stop();
    },
  };
}

/**
 * The world for a whole test file, with a video that speaks `sentence`: started before the
 * file's tests, stopped after them.
 * @param {string[]} sentence
 */
export function spokenWorld(sentence) {
  /** @type {{world: Awaited<ReturnType<typeof startWorld>>, speech: ReturnType<typeof spokenVideo>}} */
  const env = /** @type {any} */ ({});
  before(async () => {
    env.world = await startWorld();
    env.speech = spokenVideo(sentence);
  });
  after(() => env.world?.stop());
  return env;
}

/** Watches the run's progress text and bar for the whole page life, into window.__prog. */
export const WATCH_PROGRESS = `addEventListener('DOMContentLoaded', () => {
  window.__prog = [];
  const t = document.getElementById('ttxt'), b = document.getElementById('tbar');
  const note = () => window.__prog.push([t.textContent, parseFloat(b.style.width) || 0]);
  new MutationObserver(note).observe(t, { childList: true, characterData: true, subtree: true });
  new MutationObserver(note).observe(b, { attributes: true });
});`;

/** Clicks "Untertitel erstellen" and waits for the cost dialog. */
export async function pressGo(page) {
  await page.click('#go');
  await page.waitForSelector('.cmodal');
}

/** Confirms the cost dialog and waits until the run has ended (the progress box is hidden again). */
export async function confirmAndWait(page) {
  await page.click('.cmodal .cyes');
  await page.waitForFunction(() => document.getElementById('tbox').hidden && !document.querySelector('.cmodal'), null, { timeout: RUN_WAIT_MS });
}

/** One recognition run, confirmed and answered: the status line afterwards. */
export async function runOnce(page) {
  await pressGo(page);
  await confirmAndWait(page);
  return status(page);
}

/** The ledger record as stored, or null. */
export function ledgerRecord(page) {
  return page.evaluate(() => JSON.parse(localStorage.getItem('vexlo-subtitle-spend') ?? 'null'));
}
