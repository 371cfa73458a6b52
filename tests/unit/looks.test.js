// Looks: kept in local storage under their key, applied over the current style (its line count
// stays), deleted, written to a file and read back; files that are no look are refused, and
// what a look file holds is taken field by field as a stored style is.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  LOOKS_KEY, BUILT_IN, NAME_MAX, loadLooks, saveLooks, readLooks, withLook, withoutLook, findLook, freeName,
  nameProblem, cleanName, applied, lookOf, lookFile, lookFileName, readLookFile, sameLook,
} from '../../web/vexlo-subtitle/look/looks.js';
import { defaultStyle, parseStyle } from '../../web/vexlo-subtitle/look/style.js';
import { memStore } from './fakeStore.js';

const style = (over = {}) => ({ ...defaultStyle(), ...over });

test('three built-in looks, each a whole valid style, none of which the user\'s list can hold or lose', () => {
  assert.deepEqual(BUILT_IN.map((l) => l.name), ['Fernsehen', 'Reel', 'Interview']);
  for (const look of BUILT_IN) {
    assert.ok(Object.isFrozen(look) && look.builtIn, look.name);
    assert.deepEqual(lookOf(look.style), look.style, `${look.name}: every field passes the style's checks`);
    assert.equal('lines' in look.style, false, `${look.name}: the line count is the cut's, not the look's`);
  }
  assert.equal(BUILT_IN.find((l) => l.name === 'Reel').style.hl, 'box', 'the reel look boxes the spoken word');
  const stored = [{ name: 'reel', style: style() }, { name: 'Eigener', style: style({ size: 150 }) }];
  assert.deepEqual(readLooks(stored).map((l) => l.name), ['Eigener'], 'a stored look named like a built-in one is left out');
  assert.equal(nameProblem('  FERNSEHEN '), 'Diesen Namen trägt schon ein mitgelieferter Stil.', 'no new look takes a built-in name');
  assert.equal(nameProblem(' \n '), 'Bitte einen Namen eingeben.');
  assert.equal(nameProblem('Fernsehen hell'), '');
});

test('stored, read back, replaced under the same name, deleted; a failing store keeps nothing and breaks nothing', () => {
  const store = memStore();
  let list = withLook([], 'Mein Reel', style({ size: 150, hl: 'grow', lines: 1 }));
  list = withLook(list, 'Ruhig', style({ bg: 'none' }));
  assert.equal(saveLooks(list, store), true);
  const raw = JSON.parse(store.map.get(LOOKS_KEY));
  assert.deepEqual(raw.map((l) => Object.keys(l)), [['name', 'style'], ['name', 'style']], 'name and style, nothing else');
  assert.deepEqual(loadLooks(store), list);
  assert.equal(loadLooks(store)[0].style.hl, 'grow');

  const replaced = withLook(list, 'mein reel', style({ size: 60 }));
  assert.deepEqual(replaced.map((l) => [l.name, l.style.size]), [['mein reel', 60], ['Ruhig', 100]], 'the same name, letter case aside, replaces in place');
  assert.deepEqual(withoutLook(replaced, 'MEIN REEL').map((l) => l.name), ['Ruhig']);
  assert.equal(findLook(replaced, ' Ruhig '), replaced[1]);

  const broken = memStore({}, true);
  assert.equal(saveLooks(list, broken), false);
  assert.deepEqual(loadLooks(broken), []);
  assert.deepEqual(loadLooks(memStore()), [], 'nothing stored');
  /** @type {Array<[string, string]>} what is stored → what it reads as */
  const damaged = [
    ['not JSON', '{oops'], ['not a list', '{"name":"x"}'], ['entries without a name or area', '[{"style":{"box":{"x":0,"y":0,"w":1,"h":1}}},{"name":"x","style":{}},7,null]'],
  ];
  for (const [what, text] of damaged) assert.deepEqual(loadLooks(memStore({ [LOOKS_KEY]: text })), [], what);
  const twice = JSON.stringify([{ name: 'A', style: style({ size: 120 }) }, { name: 'a', style: style({ size: 90 }) }]);
  assert.deepEqual(loadLooks(memStore({ [LOOKS_KEY]: twice })).map((l) => l.style.size), [120], 'the first of a name counts');
});

test('applied: every field of the look over the current style, whose line count stays', () => {
  const look = withLook([], 'Groß', style({ size: 200, color: '#FF0000', hl: 'word', lines: 1, box: { x: 0.1, y: 0.1, w: 0.5, h: 0.2 } }))[0];
  const current = style({ lines: 2, size: 80, font: 'mono' });
  assert.deepEqual(applied(look, current), { ...style({ size: 200, color: '#FF0000', hl: 'word', box: { x: 0.1, y: 0.1, w: 0.5, h: 0.2 } }), lines: 2 });
  const single = applied(look, style({ lines: 1 }));
  assert.equal(single.lines, 1);
  assert.notEqual(applied(look, current).box, look.style.box, 'the area is a copy');
});

test('a look file travels whole; files that are no look are refused', () => {
  const look = withLook([], 'Reel: "Gelb"/Kasten', style({ hl: 'box', hlColor: '#30d158', size: 135 }))[0];
  const text = lookFile(look);
  assert.deepEqual(readLookFile(text), look);
  assert.deepEqual(readLookFile('\uFEFF' + text), look, 'a byte order mark in front');
  assert.equal(lookFileName(look), 'Reel- -Gelb--Kasten - Stil.json');
  assert.ok(text.length < 1024, `a small file (${text.length} bytes)`);

  const file = (o) => JSON.stringify(o);
  const good = JSON.parse(text);
  /** @type {Array<[string, string]>} */
  const refused = [
    ['no JSON', 'Stil: Reel'],
    ['empty', ''],
    ['a style record without the mark', file(good.style)],
    ['another version', file({ ...good, vexloLook: 2 })],
    ['the mark as text', file({ ...good, vexloLook: '1' })],
    ['no name', file({ ...good, name: '   ' })],
    ['a name that is no text', file({ ...good, name: 5 })],
    ['no style', file({ vexloLook: 1, name: 'x' })],
    ['a style without an area', file({ ...good, style: { ...good.style, box: null } })],
    ['a list', file([good])],
    ['an ASS file', '[Script Info]\nScriptType: v4.00+\n'],
  ];
  for (const [what, body] of refused) assert.equal(readLookFile(body), null, what);

  // The file's content is data: unknown members go, values out of range fall back one by one.
  const odd = readLookFile(file({
    ...good, name: ' Neu\u0000\n Stil ', extra: '<script>',
    style: { ...good.style, size: 9999, bg: 'glow', hl: 'spin', font: 'custom', color: '#abcdef', onload: 'x' },
  }));
  assert.equal(odd.name, 'Neu Stil');
  assert.deepEqual(odd.style, lookOf({ ...good.style, size: 100, bg: 'shadow', hl: 'off', font: 'sf', color: '#ABCDEF' }));
  assert.equal('onload' in odd.style, false);
  assert.equal(cleanName('x'.repeat(100)).length, NAME_MAX);
});

test('a look from a file never takes another look\'s place; an equal one is the same look', () => {
  const mine = withLook([], 'Reel (2)', style({ size: 150 }));
  /** @type {Array<[string, string]>} */
  const names = [['Neu', 'Neu'], ['Reel', 'Reel (3)'], ['reel (2)', 'reel (2) (2)'], ['Fernsehen', 'Fernsehen (2)']];
  for (const [name, want] of names) assert.equal(freeName(mine, name), want, name);
  assert.equal(freeName([], 'x'.repeat(NAME_MAX)).length, NAME_MAX, 'within the longest name');
  assert.ok(sameLook(BUILT_IN[1], { ...BUILT_IN[1], name: 'anders', builtIn: false }));
  assert.equal(sameLook(BUILT_IN[0], BUILT_IN[1]), false);
});

test('an old stored style without the active word keeps what it showed; every mode is kept', () => {
  const box = { x: 0.1, y: 0.2, w: 0.5, h: 0.25 };
  assert.equal(parseStyle(JSON.stringify({ box, bg: 'outline' })).hl, 'off');
  for (const hl of ['off', 'color', 'box', 'grow', 'word']) assert.equal(parseStyle(JSON.stringify({ box, hl })).hl, hl, hl);
  assert.equal(parseStyle(JSON.stringify({ box, hl: 'Kasten' })).hl, 'off', 'a label is no value');
});
