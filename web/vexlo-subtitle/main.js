// Start-up of the tool page. The order matters: the frame binds its switches before the
// application listens to them, and the last steps need every control and module in place.
// Each module owner keeps its own set-up calls in the matching list below.
import { initFrame } from './frame/frame.js';
import { bindNotices } from './frame/notices.js';
import { loadStyle, loadFonts } from './look/style.js';
import { paint } from './look/paint.js';
import { bindStyle, applyUI } from './look/styleUI.js'; // look-A
import { bindRecut } from './engine/recut.js'; // look-A
import { bindScript } from './engine/apply.js'; // script
import { bindScriptDrop } from './engine/scriptFile.js'; // script
import { bindSrt } from './engine/srtSave.js'; // script
import { initCost, costUI } from './speech/costUI.js'; // speech
import { keyUI } from './speech/keyPanel.js'; // speech
import { bindRun } from './speech/run.js'; // speech
import { buildPickers } from './look/picker.js'; // look-B
import { bindStage, startLoop, initZoom } from './look/stage.js'; // look-B
import { bindList } from './edit/list.js'; // look-B
import { initExport } from './edit/export.js'; // export

/**
 * Runs one start-up step so that a failing module is logged and the others still start.
 * @param {string} name
 * @param {() => unknown} fn
 */
function step(name, fn) {
  try {
    const r = fn();
    if (r && typeof (/** @type {Promise<unknown>} */ (r)).catch === 'function') {
      /** @type {Promise<unknown>} */ (r).catch((e) => console.error(`Start-up step "${name}" failed:`, e));
    }
  } catch (e) {
    console.error(`Start-up step "${name}" failed:`, e);
  }
}

/** @param {Array<[string, () => unknown]>} steps */
function run(steps) {
  for (const [name, fn] of steps) step(name, fn);
}

// 1. The frame: logo, sparkle buttons, segmented switches; the shell's notices in the status line.
run([['frame', initFrame], ['notices', bindNotices]]);

// 2. The application's set-up, in this order: stored style, colour pickers, control wiring,
//    preview loop, price and exchange-rate requests with the limit field.
run([
  // look: stored style before the pickers are built
  ['style', () => loadStyle()],
  // look-B: pickers after the style record; stage, list and the page-long preview loop
  ['pickers', buildPickers],
  // look-A: style controls and the length, lines and line-cue switches
  ['styleUI', bindStyle],
  ['recut', bindRecut],
  // script: the script box, its drop zone and the SRT button
  ['script', bindScript],
  ['scriptDrop', bindScriptDrop],
  ['srt', bindSrt],
  ['stage', bindStage],
  ['list', bindList],
  ['loop', startLoop],
  // speech: exchange-rate and price-list requests, the limit field; the create button
  ['prices', initCost],
  ['run', bindRun],
  // export: quality switch, export button and its cancel button
  ['export', initExport],
]);

// 3. The last steps: style into the controls, preview zoom and fit, Benzin then repaint,
//    paint, key panel, cost panel.
run([
  ['applyUI', applyUI], // look-A: the stored style into every control, picker and the area frame
  ['zoom', initZoom], // look-B: zoom label and stage fit, after the style is in the controls
  ['benzin', () => loadFonts().then(() => paint())],
  ['paint', () => paint()],
  ['keyPanel', keyUI], // speech
  ['costPanel', costUI], // speech
]);
