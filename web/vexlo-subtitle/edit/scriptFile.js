// Loading a script from a .txt, .srt, .vtt or .ass file through the script drop zone.
import { $ } from '../dom.js';
import { getState } from '../work.js';
import { say } from '../frame/status.js';
import { vexloDrop } from '../frame/drop.js';
import { isScriptFile, readScript } from '../engine/srt.js';
import { scriptUI, applyByHand, setVoices } from './scriptBox.js';

const WRONG_KIND = 'Bitte eine .txt-, .srt-, .vtt- oder .ass-Datei wählen. Word-Texte einfach kopieren und unten einfügen.';
const UNREADABLE = 'Die Datei ließ sich nicht lesen. Bitte noch einmal wählen.';
const LOADED = 'Text geladen. Jetzt „Untertitel erstellen“ klicken – die App legt deinen Text auf die Stimme.';

/**
 * Puts a chosen or dropped file into the script box and, when recognised words exist,
 * lays it on them at once.
 * @param {File} file
 */
export async function loadScript(file) {
  if (!isScriptFile(file)) {
    say(WRONG_KIND, 'err');
    return;
  }
  let text;
  try {
    // UTF-8 whatever the file says; a BOM is dropped and broken bytes become U+FFFD.
    text = new TextDecoder('utf-8').decode(await file.arrayBuffer());
  } catch (e) {
    console.error('Skriptdatei:', e);
    say(UNREADABLE, 'err');
    return;
  }
  const script = readScript(file.name, text);
  /** @type {HTMLTextAreaElement} */ ($('script')).value = script.text.trim();
  setVoices(script.voices);
  $('sname').textContent = file.name;
  scriptUI();
  if (getState().heard?.length) await applyByHand();
  else say(LOADED, 'ok');
}

/** Makes the script drop zone load files. */
export function bindScriptDrop() {
  vexloDrop($('sdrop'), loadScript);
}
