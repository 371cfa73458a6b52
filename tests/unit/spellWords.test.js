// The words a spelling check looks at, and which of them are flagged.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { wordsOf, unknownIn } from '../../web/vexlo-subtitle/engine/spellWords.js';

test('words are runs of letters of any script, with inner apostrophes and hyphens', () => {
  /** @type {[string, string[]][]} */
  const cases = [
    ['Grüße aus der Straße!', ['Grüße', 'aus', 'der', 'Straße']],
    ["geht's gut, E-Mail-Adresse?", ["geht's", 'gut', 'E-Mail-Adresse']],
    ['3 Äpfel, 12:30 Uhr – „ja“', ['Äpfel', 'Uhr', 'ja']],
    ['Привет, мир', ['Привет', 'мир']],
    ['-- ... 42', []],
  ];
  for (const [text, want] of cases) assert.deepEqual(wordsOf(text), want, text);
});

test('flagged: what the checker calls unknown, once, unless the user wrote the word elsewhere', () => {
  const answers = new Map([['Fexlo', true], ['Schreibfehlr', true], ['Haus', false]]);
  const own = new Set(['fexlo']);
  assert.deepEqual(unknownIn('Fexlo, Schreibfehlr Haus Schreibfehlr neu', (w) => answers.get(w), own), ['Schreibfehlr'],
    'a name the user wrote is never flagged, a word not yet asked about neither');
});
