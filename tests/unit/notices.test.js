import { test } from 'node:test';
import assert from 'node:assert/strict';
import { noticeMessage } from '../../web/vexlo-subtitle/frame/notices.js';

test('the shell\'s notices in the status line', () => {
  const long = 'Ein sehr langer Videoname, der immer weiter geht und nicht aufhört ' + 'x'.repeat(200) + '.mp4';
  const cases = [
    [{ kind: 'reloaded' }, { text: 'Die Ansicht musste neu geladen werden.', kind: 'err' }],
    [{ kind: 'download', name: 'Film.srt', ok: true, savedAs: 'Film.srt' }, null],
    [{ kind: 'download', name: 'Film.srt', ok: true, savedAs: 'Film (1).srt' },
      { text: 'Gespeichert als „Film (1).srt“ im Ordner „Downloads“.', kind: 'ok' }],
    [{ kind: 'download', name: 'Film.srt', ok: false, reason: 'folder-unusable' }, {
      text: '„Film.srt“ wurde nicht gespeichert. Der Ordner „Downloads“ ist nicht beschreibbar. Bitte den Ordner prüfen und noch einmal speichern.',
      kind: 'err',
    }],
    [{ kind: 'download', name: long, ok: false, reason: 'name-too-long' }, {
      text: `„${long.slice(0, 59)}…“ wurde nicht gespeichert. Der Dateiname ist zu lang. Bitte die Videodatei kürzer benennen und noch einmal speichern.`,
      kind: 'err',
    }],
    [{ kind: 'download', name: 'Film.srt', ok: false, reason: 'no-free-name' }, {
      text: '„Film.srt“ wurde nicht gespeichert. Im Ordner „Downloads“ sind alle Namen dieser Art vergeben. Bitte dort aufräumen und noch einmal speichern.',
      kind: 'err',
    }],
    [{ kind: 'download', name: 'Film.srt', ok: false, reason: 'interrupted' }, {
      text: '„Film.srt“ wurde nicht gespeichert. Das Speichern wurde unterbrochen. Bitte freien Speicherplatz prüfen und noch einmal speichern.',
      kind: 'err',
    }],
    [{ kind: 'etwas anderes' }, null],
    [null, null],
  ];
  for (const [notice, want] of cases) assert.deepEqual(noticeMessage(notice), want, JSON.stringify(notice)?.slice(0, 60));
});
