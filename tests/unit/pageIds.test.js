// The page code and the tool page's HTML agree: every element id the code asks for with
// $() is in index.html ($ fails on a missing one), and every colour picker host names a
// colour field of the style record. The element types the tests' type check assumes for
// page ids are those of the page's elements.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { COLOUR_KEYS } from '../../web/vexlo-subtitle/look/style.js';

const PAGE = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../web/vexlo-subtitle');
const HTML = readFileSync(path.join(PAGE, 'index.html'), 'utf8');
const PAGE_TYPES = readFileSync(path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../types/page.d.ts'), 'utf8');

/** Every page module below a folder, as [path below the page folder, text]. @returns {[string, string][]} */
function sources(dir = PAGE) {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) return sources(full);
    return entry.name.endsWith('.js') ? [[path.relative(PAGE, full), readFileSync(full, 'utf8')]] : [];
  });
}

/** The ids a source asks $() for by a literal, as "module: id". @param {string} from @param {string} text */
const askedIds = (from, text) => [...text.matchAll(/(?<![\w$])\$\(\s*(['"])([^'"]+)\1\s*\)/g)].map((m) => `${from}: ${m[2]}`);

test('the id scan sees $() with either quote and blanks, and nothing else', () => {
  const text = "$('a'); $( \"b\" ); $(id); getElementById('c'); eur$('9'); $('d').value";
  assert.deepEqual(askedIds('m.js', text), ['m.js: a', 'm.js: b', 'm.js: d']);
});

test('every id the page code asks $() for is an element of index.html', () => {
  const ids = new Set([...HTML.matchAll(/\bid="([^"]+)"/g)].map((m) => m[1]));
  const missing = sources().flatMap(([from, text]) => askedIds(from, text)).filter((ask) => !ids.has(ask.split(': ')[1]));
  assert.deepEqual(missing, []);
});

test('every colour picker host names a colour field of the style record', () => {
  const keys = [...HTML.matchAll(/class="cp"[^>]*data-key="([^"]*)"/g)].map((m) => m[1]);
  assert.ok(keys.length > 0, 'index.html has colour pickers');
  assert.deepEqual(keys.filter((k) => !COLOUR_KEYS.some((c) => c === k)), []);
});

test('the element type the tests assume for a page id is the type of its element', () => {
  const DOM_TYPE = {
    a: 'HTMLAnchorElement', button: 'HTMLButtonElement', canvas: 'HTMLCanvasElement', input: 'HTMLInputElement',
    option: 'HTMLOptionElement', select: 'HTMLSelectElement', textarea: 'HTMLTextAreaElement', video: 'HTMLVideoElement',
  };
  // Tags by id: the page's markup, and the elements page code draws with el('tag', { … id: '…' }).
  const tags = new Map([...HTML.matchAll(/<([a-z0-9]+)\b[^>]*\bid="([^"]+)"/g)].map((m) => [m[2], m[1]]));
  for (const [, text] of sources()) {
    for (const m of text.matchAll(/\bel\('([a-z0-9]+)', \{[^}]*\bid: '([^']+)'/g)) tags.set(m[2], m[1]);
  }
  const map = /interface PageElements \{([\s\S]*?)\n\}/.exec(PAGE_TYPES)?.[1] ?? '';
  const assumed = [...map.matchAll(/^\s*(\w+): (\w+);/gm)].map((m) => [m[1], m[2]]);
  assert.ok(assumed.length > 0, 'tests/types/page.d.ts lists page elements');
  const wrong = assumed.filter(([id, type]) => DOM_TYPE[tags.get(id)] !== type).map(([id, type]) => `${id}: ${type}, the page has <${tags.get(id)}>`);
  assert.deepEqual(wrong, []);
});
