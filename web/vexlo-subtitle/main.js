// Start-up of the tool page. The order matters: the frame binds its switches before the
// application listens to them, and the last steps need every control and module in place.
import { initFrame } from './frame/frame.js';
import { bindNotices } from './frame/notices.js';
import { ST, loadStyle, loadFonts } from './look/style.js';
import { paint } from './look/paint.js';
import { bindStyle, applyUI } from './look/styleUI.js';
import { bindLooks } from './look/looksUI.js';
import { buildPickers } from './look/picker.js';
import { bindPlayer } from './player.js';
import { bindStage, startLoop, initZoom } from './look/stage.js';
import { bindVideoProbe } from './look/videoProbe.js';
import { bindSafeZone } from './look/safeLayer.js';
import { bindToneView } from './look/toneView.js';
import { bindRecut } from './edit/recut.js';
import { bindScript } from './edit/scriptBox.js';
import { bindHeard } from './edit/heard.js';
import { bindScriptDrop } from './edit/scriptFile.js';
import { bindSubFiles } from './edit/subFiles.js';
import { bindList } from './edit/list.js';
import { bindRules } from './edit/rulesPanel.js';
import { bindAutoFix } from './edit/autoFix.js';
import { bindReplaceList } from './edit/replaceList.js';
import { bindFindBar } from './edit/findBar.js';
import { bindSpelling } from './edit/spellFlags.js';
import { bindRuleFlags } from './edit/ruleFlags.js';
import { bindHistory } from './edit/history.js';
import { bindTimeKeys } from './edit/timeEdit.js';
import { bindSession } from './edit/session.js';
import { bindSplitMerge } from './edit/splitMerge.js';
import { bindStrip } from './timeline/strip.js';
import { bindStripEdit } from './timeline/stripEdit.js';
import { initExport } from './edit/export.js';
import { initCost, costUI } from './speech/costUI.js';
import { keyUI } from './speech/keyPanel.js';
import { bindRun } from './speech/run.js';
import { bindEngine } from './speech/engineUI.js';
import { bindModels } from './speech/modelPanel.js';
import { bindSpeakerSetting } from './speech/settings.js';
import { bindSpeakers } from './edit/speakers.js';
import { bindSoundJob } from './speech/soundJob.js';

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
  // the stored style before the pickers are built
  ['style', () => loadStyle()],
  ['pickers', buildPickers],
  // style controls; the length, lines and line-cue switches
  ['styleUI', bindStyle],
  ['looks', bindLooks],
  ['recut', bindRecut],
  // the rule profile, before the list first shows what the cues break
  ['rules', bindRules],
  ['autoFix', bindAutoFix],
  // the script box, its drop zone and the subtitle file buttons
  ['script', bindScript],
  ['heard', bindHeard],
  ['replaceList', bindReplaceList],
  ['scriptDrop', bindScriptDrop],
  ['subFiles', bindSubFiles],
  // the player, the stage, cue list with its history and session, and the page-long preview loop
  ['player', bindPlayer],
  ['stage', bindStage],
  ['videoProbe', bindVideoProbe],
  ['safeZone', bindSafeZone],
  ['toneView', bindToneView],
  // the sound's decoding for the peaks and the run, after the probe forgets the old video's facts
  ['soundJob', bindSoundJob],
  ['list', bindList],
  ['findBar', bindFindBar],
  ['spelling', bindSpelling],
  ['ruleFlags', bindRuleFlags],
  ['history', bindHistory],
  ['timeKeys', bindTimeKeys],
  ['splitMerge', bindSplitMerge],
  // the timeline strip under the preview
  ['strip', bindStrip],
  ['stripEdit', bindStripEdit],
  ['session', bindSession],
  ['loop', startLoop],
  // the speakers of the work: their section, the chips of the list; whether a run asks for them
  ['speakers', bindSpeakers],
  ['speakerSetting', bindSpeakerSetting],
  // exchange-rate and price-list requests, the limit field; the create button
  ['prices', initCost],
  // the engine switch (ElevenLabs or this computer) and the local engine's models
  ['engine', bindEngine],
  ['models', bindModels],
  ['run', bindRun],
  // quality switch, export button and its cancel button
  ['export', initExport],
]);

/**
 * Loads the Benzin faces and repaints. Subtitles drawn in Benzin need it at once; otherwise
 * it waits until the page has loaded, so the start does not wait for two font files that
 * only a later font choice or the zoom indicator uses.
 */
function preloadBenzin() {
  const load = () => loadFonts().then(() => paint());
  if (ST.font === 'benzin' || document.readyState === 'complete') return load();
  addEventListener('load', () => step('benzin', load), { once: true });
  return null;
}

// 3. The last steps: style into the controls, preview zoom and fit, Benzin then repaint,
//    paint, key panel, cost panel.
run([
  ['applyUI', applyUI], // the stored style into every control, picker and the area frame
  ['zoom', initZoom], // zoom label and stage fit, after the style is in the controls
  ['benzin', preloadBenzin],
  ['paint', () => paint()],
  ['keyPanel', keyUI],
  ['costPanel', costUI],
]);
