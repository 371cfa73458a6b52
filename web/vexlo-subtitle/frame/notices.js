// The shell's notices in the status line: the page was loaded again after its
// view crashed, a download could not be saved or was saved under another name.
import { say } from './status.js';
import { onShellNotice } from './shell.js';

export const MSG_RELOADED = 'Die Ansicht musste neu geladen werden.';

/** @type {Record<string, string>} */
const NOT_SAVED = {
  'name-too-long': 'Der Dateiname ist zu lang. Bitte die Videodatei kürzer benennen und noch einmal speichern.',
  'folder-unusable': 'Der Ordner „Downloads“ ist nicht beschreibbar. Bitte den Ordner prüfen und noch einmal speichern.',
  'no-free-name': 'Im Ordner „Downloads“ sind alle Namen dieser Art vergeben. Bitte dort aufräumen und noch einmal speichern.',
};
const INTERRUPTED = 'Das Speichern wurde unterbrochen. Bitte freien Speicherplatz prüfen und noch einmal speichern.';

/** Names longer than this are shortened in messages. */
const NAME_SHOWN = 60;

/** @param {string} name */
const shown = (name) => `„${name.length > NAME_SHOWN ? name.slice(0, NAME_SHOWN - 1) + '…' : name}“`;

/**
 * The status line message for a notice of the shell; null when it needs none
 * (a download saved under the name it was given: the feature said so already).
 * @param {import('./shell.js').ShellNotice|null|undefined} notice
 * @returns {{text: string, kind?: 'err'|'ok'}|null}
 */
export function noticeMessage(notice) {
  if (notice?.kind === 'reloaded') return { text: MSG_RELOADED, kind: 'err' };
  if (notice?.kind !== 'download') return null;
  const name = String(notice.name ?? '');
  if (notice.ok) {
    if (!notice.savedAs || notice.savedAs === name) return null;
    return { text: `Gespeichert als ${shown(String(notice.savedAs))} im Ordner „Downloads“.`, kind: 'ok' };
  }
  return { text: `${shown(name)} wurde nicht gespeichert. ${NOT_SAVED[notice.reason ?? ''] ?? INTERRUPTED}`, kind: 'err' };
}

/** Shows the shell's notices in the status line. */
export function bindNotices() {
  onShellNotice((notice) => {
    const message = noticeMessage(notice);
    if (message) say(message.text, message.kind);
  });
}
