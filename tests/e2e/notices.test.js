// Notices the shell pushes to the page reach the status line.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { sharedBrowser } from './harness.js';
import { status } from './lookKit.js';

const env = sharedBrowser();

test('a reloaded view, a renamed and a refused download are told in the status line', async (t) => {
  const page = await env.open(t);
  const cases = [
    [{ kind: 'reloaded' }, { text: 'Die Ansicht musste neu geladen werden.', err: true, ok: false }],
    [{ kind: 'download', name: 'a.srt', ok: true, savedAs: 'a (2).srt' },
      { text: 'Gespeichert als „a (2).srt“ im Ordner „Downloads“.', err: false, ok: true }],
    [{ kind: 'download', name: 'a.srt', ok: false, reason: 'folder-unusable' }, {
      text: '„a.srt“ wurde nicht gespeichert. Der Ordner „Downloads“ ist nicht beschreibbar. Bitte den Ordner prüfen und noch einmal speichern.',
      err: true, ok: false,
    }],
  ];
  for (const [notice, want] of cases) {
    await page.evaluate((n) => window.__testNotice(n), notice);
    assert.deepEqual(await status(page), want, notice.kind);
  }
  // A download saved under its own name leaves the line as the saving feature set it.
  await page.evaluate(() => window.__testNotice({ kind: 'download', name: 'b.srt', ok: true, savedAs: 'b.srt' }));
  assert.equal((await status(page)).text, cases[2][1].text);
});
