// Speakers from the words to the files: the cut closes a subtitle where the speaker changes,
// the script's words take their speakers from the recognised ones, split and merge keep them
// (two speakers' parts in the dash convention), the picture shows their colours and names, and
// every writer carries them, read back where the format can hold them.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { buildCues } from '../../web/vexlo-subtitle/engine/cues.js';
import { scriptWords, tokens } from '../../web/vexlo-subtitle/engine/script.js';
import { splitCue, mergeCues } from '../../web/vexlo-subtitle/engine/cueEdit.js';
import { fixCues } from '../../web/vexlo-subtitle/engine/ruleFix.js';
import {
  picturesOf, tableFor, newSpeaker, givenTo, namedTokens, tokenNames, lineParagraphs, turnsOf, cueCounts, PALETTE,
} from '../../web/vexlo-subtitle/engine/speakers.js';
import { srtFile, readScript, scriptOf } from '../../web/vexlo-subtitle/engine/srt.js';
import { vttFile } from '../../web/vexlo-subtitle/engine/vtt.js';
import { assFile, parseAss } from '../../web/vexlo-subtitle/engine/ass.js';
import { fcpxmlFile } from '../../web/vexlo-subtitle/engine/fcpxml.js';
import { sessionRecord, storedWork } from '../../web/vexlo-subtitle/engine/session.js';
import { fromScribe } from '../../web/vexlo-subtitle/speech/scribe.js';
import { speakerCount, parseSpeakerSetting } from '../../web/vexlo-subtitle/speech/settings.js';
import { wrap } from '../../web/vexlo-subtitle/look/layout.js';
import { titleLayout } from '../../web/vexlo-subtitle/look/titleLayout.js';
import { defaultStyle } from '../../web/vexlo-subtitle/look/style.js';
import { rulesFor } from './ruleKit.js';

/**
 * Words from "text@start-end:speaker" items; a "/" before the speaker marks a script line end.
 * @param {...string} items
 */
function words(...items) {
  return items.map((item) => {
    const [, w, s, e, br, sp] = /^(.*)@([\d.]+)-([\d.]+)(\/?)(?::(\w+))?$/.exec(item);
    return { w, s: +s, e: +e, ...(br ? { br: true } : {}), ...(sp ? { sp } : {}) };
  });
}
/** @param {{t:string, sp?:readonly string[]}[]} cues */
const said = (cues) => cues.map((c) => [c.t, c.sp ?? null]);
const without = (list) => list.map(({ sp, ...rest }) => rest);

test('the cut: a change of speaker closes the subtitle; with one speaker the cut is exactly the one without', () => {
  /** @type {Array<[string, ReturnType<typeof words>, Array<[string, string[]|null]>]>} */
  const cases = [
    ['mid-sentence', words('Wie@0-0.3:a', 'geht@0.4-0.7:a', 'es@0.8-1.0:b', 'dir?@1.1-1.4:b'),
      [['Wie geht', ['a']], ['es dir?', ['b']]]],
    ['after a short question, which alone would not close it', words('Ja?@0-0.3:a', 'Nein,@0.4-0.7:b', 'danke.@0.8-1.1:b'),
      [['Ja?', ['a']], ['Nein, danke.', ['b']]]],
    ['after a pause, which closes it anyway', words('Gut.@0-0.3:a', 'Und@1.5-1.8:b', 'du?@1.9-2.2:b'),
      [['Gut.', ['a']], ['Und du?', ['b']]]],
    ['back and forth word by word', words('a@0-0.2:a', 'b@0.3-0.5:b', 'c@0.6-0.8:a'), [['a', ['a']], ['b', ['b']], ['c', ['a']]]],
    ['a word nobody was given next to a speaker\'s', words('x@0-0.2', 'y@0.3-0.5:a'), [['x', null], ['y', ['a']]]],
  ];
  for (const [name, list, want] of cases) assert.deepEqual(said(buildCues(list, 'normal')), want, name);

  // A minute of speech by one speaker: the same cues as without speakers, each of that speaker.
  const one = Array.from({ length: 200 }, (_, i) => ({
    w: ['Heute', 'zeigen', 'wir', 'euch.', 'Und', 'dann', 'gehts', 'los!'][i % 8], s: i * 0.3 + (i % 23 === 0 ? 1 : 0), e: i * 0.3 + 0.25, sp: 'a',
  }));
  for (const key of ['short', 'normal', 'long']) {
    for (const lines of [1, 2]) {
      const plain = buildCues(without(one), key, { style: { lines } });
      const spoken = buildCues(one, key, { style: { lines } });
      assert.deepEqual(without(spoken), plain, `${key}, ${lines} line(s)`);
      assert.ok(spoken.every((c) => c.sp.length === 1 && c.sp[0] === 'a'), `${key}: every cue is the speaker's`);
    }
  }
  // One line of the script per subtitle: a line that two speakers share goes to the one who says most of it.
  const line = words('a@0-0.2:a', 'b@0.3-0.5:b', 'c@0.6-0.8/:b', 'd@0.9-1.0/:a');
  assert.deepEqual(said(buildCues(line, 'normal', { lineCues: true })), [['a b c', ['b']], ['d', ['a']]]);
});

test('script words take the speaker of the word they matched, else of their neighbours, else the one the script names', () => {
  const heard = words('Hallo@0-0.4:a', 'du@0.5-0.8:a', 'Ja@2-2.3:b', 'genau@2.4-2.8:b');
  /** @type {Array<[string, string, number[], (string|undefined)[]]>} */
  const cases = [
    // what, script, match map (-1: no match) → speaker of each script word
    ['every word matched', 'Hallo du\nJa genau', [0, 1, 2, 3], ['a', 'a', 'b', 'b']],
    ['an added word on the line of the word before it', 'Hallo du da\nJa genau', [0, 1, -1, 2, 3], ['a', 'a', 'a', 'b', 'b']],
    ['an added word opening the next line', 'Hallo du\nalso Ja genau', [0, 1, -1, 2, 3], ['a', 'a', 'b', 'b', 'b']],
    ['a run over a line end: the rest of the line, then the next', 'Hallo du x\ny Ja genau', [0, 1, -1, -1, 2, 3], ['a', 'a', 'a', 'b', 'b', 'b']],
    ['a run before everything takes the first match\'s', 'Also Hallo du\nJa genau', [-1, 0, 1, 2, 3], ['a', 'a', 'a', 'b', 'b']],
    ['a run after everything takes the last one\'s', 'Hallo du\nJa genau danke', [0, 1, 2, 3, -1], ['a', 'a', 'b', 'b', 'b']],
  ];
  for (const [name, script, map, want] of cases) {
    assert.deepEqual(scriptWords(heard, tokens(script), Int32Array.from(map)).map((w) => w.sp), want, name);
  }
  // Without speakers the words are what they always were.
  const plain = scriptWords(without(heard), tokens('Hallo du da'), Int32Array.from([0, 1, -1]));
  assert.ok(plain.every((w) => !('sp' in w)));

  // A loaded file names a speaker per line: those names win, and new names become speakers.
  const toks = tokens('Hallo du\nJa genau');
  const table = [{ id: 'a', name: 'Anna', color: '#FFD60A' }];
  assert.equal(tokenNames(toks, ['anna', 'Ben', 'zu viel']), null, 'a file of another line count names nobody');
  const named = namedTokens(toks, tokenNames(toks, [' ANNA ', 'Ben']), table);
  assert.deepEqual(named.table.map((s) => s.name), ['Anna', 'Ben']);
  const ben = named.table[1].id;
  assert.deepEqual(scriptWords(heard, named.toks, Int32Array.from([0, 1, 2, 3])).map((w) => w.sp), ['a', 'a', ben, ben]);
});

test('split and merge keep the speakers; two speakers\' parts are joined in the dash convention', () => {
  const A = { s: 0, e: 2, t: 'Wie geht es', sp: ['a'] };
  const B = { s: 2, e: 3, t: 'Gut.', sp: ['b'] };
  const plain = { s: 3, e: 4, t: 'Und dir?' };
  /** @type {Array<[string, object, object, [string, string[]|null]]>} */
  const merges = [
    ['two speakers', A, B, ['- Wie geht es - Gut.', ['a', 'b']]],
    ['one speaker', A, { ...B, sp: ['a'] }, ['Wie geht es Gut.', ['a']]],
    ['nobody given, then a speaker: the speaker\'s', plain, A, ['Und dir? Wie geht es', ['a']]],
    ['nobody given on both sides: as ever', plain, { s: 4, e: 5, t: ' dann ' }, ['Und dir? dann', null]],
    ['a shared subtitle and the last speaker again', mergeCues(A, B), { s: 3, e: 4, t: 'Danke.', sp: ['b'] }, ['- Wie geht es - Gut. Danke.', ['a', 'b']]],
    ['a shared subtitle and the first speaker again', mergeCues(A, B), { s: 3, e: 4, t: 'Schön.', sp: ['a'] }, ['- Wie geht es - Gut. - Schön.', ['a', 'b', 'a']]],
  ];
  for (const [name, a, b, want] of merges) {
    const m = mergeCues(/** @type {any} */ (a), /** @type {any} */ (b));
    assert.deepEqual([m.t, m.sp ?? null], want, name);
  }
  assert.deepEqual(Object.keys(mergeCues(plain, plain)), ['s', 'e', 't'], 'without speakers the cue is as it was');

  const shared = { s: 0, e: 4, t: '- Wie geht es - Gut, danke.', sp: ['a', 'b'] };
  /** @type {Array<[string, object, number, Array<[string, string[]|null]>|null]>} */
  const splits = [
    ['between the parts', shared, shared.t.indexOf(' - G'), [['Wie geht es', ['a']], ['Gut, danke.', ['b']]]],
    ['inside the first part', shared, shared.t.indexOf(' es'), [['Wie geht', ['a']], ['- es - Gut, danke.', ['a', 'b']]]],
    ['inside the second part', shared, shared.t.indexOf(' danke'), [['- Wie geht es - Gut,', ['a', 'b']], ['danke.', ['b']]]],
    ['inside the leading dash: one part would be empty', shared, 1, null],
    ['one speaker: both parts are theirs', A, 3, [['Wie', ['a']], ['geht es', ['a']]]],
    ['dashes typed away: the first speaker keeps the text', { ...shared, t: 'Wie geht es Gut' }, 3, [['Wie', ['a']], ['geht es Gut', ['a']]]],
    ['nobody given', plain, 3, [['Und', null], ['dir?', null]]],
  ];
  for (const [name, cue, at, want] of splits) {
    const parts = splitCue(/** @type {any} */ (cue), at, null);
    assert.deepEqual(parts && said(parts), want, name);
  }

  // Given to one speaker (or nobody), a shared subtitle loses its dashes.
  assert.deepEqual(givenTo(shared, 'c'), { s: 0, e: 4, t: 'Wie geht es Gut, danke.', sp: ['c'] });
  assert.deepEqual(givenTo(A, null), { s: 0, e: 2, t: 'Wie geht es' });

  // Fixing the rules splits a long subtitle: every part keeps its speaker.
  const long = { s: 0, e: 9, t: 'Das ist der erste Satz hier. Und dann kommt noch ein zweiter Satz dazu.', sp: ['a'] };
  const fixed = fixCues([long], rulesFor({}, { width: 30 }), { end: 20 }).cues;
  assert.ok(fixed.length > 1 && fixed.every((c) => c.sp?.[0] === 'a'), JSON.stringify(fixed));
});

test('the table: speakers as first heard, default names and distinct colours; names and colours kept by id', () => {
  const heard = words('a@0-1:speaker_1', 'b@1-2:speaker_0', 'c@2-3:speaker_1');
  const table = tableFor(heard);
  assert.deepEqual(table.map((s) => [s.id, s.name, s.color]), [['speaker_1', 'Sprecher 1', PALETTE[0]], ['speaker_0', 'Sprecher 2', PALETTE[1]]]);
  const renamed = [{ ...table[0], name: 'Anna' }, table[1]];
  assert.equal(tableFor(heard, renamed), renamed, 'the same table when nothing changes');
  assert.deepEqual(tableFor(heard.slice(0, 1), renamed).map((s) => s.name), ['Anna'], 'a speaker nothing names any more goes');
  const added = newSpeaker(renamed);
  assert.deepEqual([added.id, added.name, added.color], ['speaker_2', 'Sprecher 3', PALETTE[2]]);
  const many = Array.from({ length: 32 }, (_, k) => ({ w: 'x', s: k, e: k + 1, sp: `s${k}` }));
  const colours = tableFor(many).map((s) => s.color);
  assert.equal(new Set(colours).size, 32, 'every one of 32 speakers has a colour of its own');
  assert.ok(colours.every((c) => /^#[0-9A-F]{6}$/.test(c)));
  assert.deepEqual([...cueCounts([{ s: 0, e: 1, t: '- a - b - c', sp: ['x', 'y', 'x'] }, { s: 1, e: 2, t: 'd', sp: ['y'] }])],
    [['x', 1], ['y', 2]]);
});

const TABLE = [{ id: 'a', name: 'Anna', color: '#FFD60A' }, { id: 'b', name: 'Ben', color: '#5AC8FA' }];
const CUES = [
  { s: 0, e: 1, t: 'Hallo zusammen', sp: ['a'] },
  { s: 1, e: 2, t: 'und willkommen', sp: ['a'] },
  { s: 2, e: 3, t: '  ', sp: ['b'] },
  { s: 3, e: 4, t: 'Danke, Anna', sp: ['b'] },
  { s: 4, e: 5.5, t: '- Wie geht es? - Gut.', sp: ['a', 'b'] },
  { s: 6, e: 7, t: 'Ohne Sprecher' },
];

test('the picture: names before the first subtitle after each change of speaker, dashes, colours, the spoken word', () => {
  const pic = picturesOf(CUES, TABLE, { spNames: true, spColors: true });
  assert.deepEqual(CUES.filter((c) => c.t.trim()).map((c) => pic(c).text), [
    'Anna: Hallo zusammen', 'und willkommen', 'Ben: Danke, Anna', '- Anna: Wie geht es?\n- Ben: Gut.', 'Ohne Sprecher',
  ]);
  assert.deepEqual(pic(CUES[4]).tints, ['#FFD60A', '#5AC8FA']);
  assert.equal(pic(CUES[5]).tints, null);
  // word k of the subtitle's own text is word word(k) of what is drawn
  assert.deepEqual([0, 1, 2, 3, 4, 5].map(pic(CUES[4]).word), [0, 2, 3, 4, 5, 7]);
  assert.deepEqual([0, 1].map(pic(CUES[0]).word), [1, 2]);
  assert.equal(pic(CUES[0]).word(-1), -1);

  const plain = picturesOf(CUES, TABLE, {});
  assert.equal(plain(CUES[0]).text, CUES[0].t, 'switches off: the text as it is');
  assert.equal(plain(CUES[4]).text, '- Wie geht es?\n- Gut.', 'two speakers are always drawn on lines of their own');
  assert.equal(plain(CUES[4]).tints, null);
  assert.deepEqual([0, 1, 4, 5].map(plain(CUES[4]).word), [0, 1, 4, 5]);

  // The painter keeps the two speakers' lines apart and knows which line is whose.
  const width = (t) => t.length;
  assert.deepEqual(wrap(width, '- Wie geht es?\n- Gut.', 40), ['- Wie geht es?', '- Gut.']);
  assert.deepEqual(wrap(width, 'Wie geht es?\nGut.', 40), ['Wie geht', 'es? Gut.'], 'other paragraphs are balanced as ever');
  assert.deepEqual(lineParagraphs(['- Anna: Wie geht', 'es?', '- Ben: Gut.'], '- Anna: Wie geht es?\n- Ben: Gut.'), [0, 0, 1]);
  assert.deepEqual(turnsOf(CUES[4]).map((x) => [x.sp, x.text.trim()]), [['a', 'Wie geht es?'], ['b', 'Gut.']]);
});

/** A measuring context: characters half the size wide, as in the format tests. */
const ctx = /** @type {any} */ ({
  font: '',
  measureText(text) {
    const s = parseFloat(/ ([\d.e+-]+)px /.exec(this.font)[1]);
    return { width: text.length * s * 0.5, fontBoundingBoxAscent: s * 0.9, fontBoundingBoxDescent: s * 0.25 };
  },
});
const laid = (st) => titleLayout(st, 1920, 1080, ctx, 'Meine Schrift');

test('SRT and WebVTT: names and voice spans of two renamed speakers; a file without speakers is as it always was', () => {
  const none = CUES.map(({ sp, ...c }) => c);
  for (const lines of [1, 2]) {
    assert.equal(srtFile(none, lines, picturesOf(none, [], { spNames: true })), srtFile(none, lines), `SRT, ${lines}`);
    assert.equal(vttFile(none, lines, picturesOf(none, [], {})), vttFile(none, lines), `WebVTT, ${lines}`);
  }
  const named = picturesOf(CUES, TABLE, { spNames: true });
  const quiet = picturesOf(CUES, TABLE, {});
  const srt = (pic, lines = 2) => srtFile(CUES, lines, pic).split('\n\n').map((b) => b.split('\n').slice(2).join('\n'));
  assert.deepEqual(srt(quiet), ['Hallo zusammen', 'und willkommen', 'Danke, Anna', '- Wie geht es?\n- Gut.', 'Ohne Sprecher\n']);
  assert.deepEqual(srt(named), ['Anna: Hallo zusammen', 'und willkommen', 'Ben: Danke, Anna', '- Anna: Wie geht es?\n- Ben: Gut.', 'Ohne Sprecher\n']);
  assert.equal(srt(named, 1)[3], '- Anna: Wie geht es? - Ben: Gut.', 'single-line style: one line');

  assert.equal(vttFile(CUES, 2, named), 'WEBVTT\n\n'
    + '00:00:00.000 --> 00:00:01.000\n<v Anna>Hallo zusammen</v>\n\n'
    + '00:00:01.000 --> 00:00:02.000\n<v Anna>und willkommen</v>\n\n'
    + '00:00:03.000 --> 00:00:04.000\n<v Ben>Danke, Anna</v>\n\n'
    + '00:00:04.000 --> 00:00:05.500\n<v Anna>- Wie geht es?</v>\n<v Ben>- Gut.</v>\n\n'
    + '00:00:06.000 --> 00:00:07.000\nOhne Sprecher\n', 'the voice names who speaks; the text carries no names');
  const odd = [{ id: 'a', name: 'Tom & <Jerry>', color: '#FFD60A' }];
  const oddCue = { s: 0, e: 1, t: 'Hi', sp: ['a'] };
  assert.equal(vttFile([oddCue], 2, picturesOf([oddCue], odd, {})), 'WEBVTT\n\n00:00:00.000 --> 00:00:01.000\n<v Tom &amp; &lt;Jerry&gt;>Hi</v>\n');

  // Read back as a script: the text without the dashes, and the speaker of each line.
  assert.deepEqual(readScript('untertitel.vtt', vttFile(CUES, 2, named)), {
    text: 'Hallo zusammen\n\nund willkommen\n\nDanke, Anna\n\nWie geht es?\nGut.\n\nOhne Sprecher',
    voices: ['Anna', 'Anna', 'Ben', 'Anna', 'Ben', null],
  });
  const plainVtt = vttFile(none, 2);
  assert.deepEqual(readScript('a.vtt', plainVtt), { text: scriptOf('a.vtt', plainVtt), voices: null });
  const srtNamed = srtFile(CUES, 2, named);
  assert.deepEqual(readScript('a.srt', srtNamed), { text: scriptOf('a.srt', srtNamed), voices: null }, 'SRT names no speakers');
});

test('ASS and Final Cut titles: a style and a role per speaker, names in the Name fields, read back', () => {
  const st = { ...defaultStyle(), spColors: true };
  const coloured = picturesOf(CUES, TABLE, st);
  const none = CUES.map(({ sp, ...c }) => c);
  assert.equal(assFile({ cues: none, words: null, style: st, picture: picturesOf(none, [], st), ...laid(st) }),
    assFile({ cues: none, words: null, style: st, ...laid(st) }), 'ASS without speakers is as it always was');

  const ass = assFile({ cues: CUES, words: null, style: st, picture: coloured, ...laid(st) });
  const styles = ass.split('\n').filter((l) => l.startsWith('Style:')).map((l) => l.split(',').slice(0, 4));
  assert.deepEqual(styles, [
    ['Style: Vexlo', 'SF Pro Display', '72.04', '&H00FFFFFF'],
    ['Style: Anna', 'SF Pro Display', '72.04', '&H000AD6FF'],
    ['Style: Ben', 'SF Pro Display', '72.04', '&H00FAC85A'],
  ]);
  const events = ass.split('\n').filter((l) => l.startsWith('Dialogue:')).map((l) => {
    const f = l.split(',');
    return [f[3], f[4], f.slice(9).join(',')];
  });
  assert.deepEqual(events, [
    ['Anna', 'Anna', 'Hallo zusammen'],
    ['Anna', 'Anna', 'und willkommen'],
    ['Ben', 'Ben', 'Danke, Anna'],
    ['Anna', 'Anna / Ben', '- Wie geht es?\\N{\\1c&HFAC85A&}- Gut.'],
    ['Vexlo', '', 'Ohne Sprecher'],
  ]);
  const quiet = assFile({ cues: CUES, words: null, style: defaultStyle(), picture: picturesOf(CUES, TABLE, {}), ...laid(defaultStyle()) });
  assert.match(quiet, /\nStyle: Ben,SF Pro Display,72\.04,&H00FFFFFF,/, 'without speaker colours each style keeps the text colour');
  assert.match(quiet, /,Anna \/ Ben,0,0,\d+,,- Wie geht es\?\\N- Gut\.\n/);

  // names a style line or an event could not hold are made safe, and stay apart
  const clash = [{ id: 'a', name: 'Müller, Hans', color: '#FFD60A' }, { id: 'b', name: 'Müller  Hans', color: '#5AC8FA' }, { id: 'c', name: 'vexlo', color: '#FF9F0A' }];
  const three = [{ s: 0, e: 1, t: 'x', sp: ['a'] }, { s: 1, e: 2, t: 'y', sp: ['b'] }, { s: 2, e: 3, t: 'z', sp: ['c'] }];
  const safe = assFile({ cues: three, words: null, style: st, picture: picturesOf(three, clash, {}), ...laid(st) });
  assert.deepEqual(safe.split('\n').filter((l) => l.startsWith('Style:')).map((l) => l.split(',')[0]),
    ['Style: Vexlo', 'Style: Müller Hans', 'Style: Müller Hans 2', 'Style: vexlo 2']);
  assert.deepEqual(parseAss(safe).map((c) => c.n), ['Müller  Hans', 'Müller  Hans', 'vexlo']);

  assert.deepEqual(parseAss(ass).map((c) => [c.t, c.n ?? null]), [
    ['Hallo zusammen', 'Anna'], ['und willkommen', 'Anna'], ['Danke, Anna', 'Ben'], ['- Wie geht es?\n- Gut.', 'Anna / Ben'], ['Ohne Sprecher', null],
  ]);
  assert.deepEqual(readScript('a.ass', ass), {
    text: 'Hallo zusammen\n\nund willkommen\n\nDanke, Anna\n\nWie geht es?\nGut.\n\nOhne Sprecher',
    voices: ['Anna', 'Anna', 'Ben', 'Anna', 'Ben', null],
  });
  // the names the picture showed before a speaker's text are not read as words
  const namedAss = assFile({ cues: CUES, words: null, style: st, picture: picturesOf(CUES, TABLE, { spNames: true }), ...laid(st) });
  assert.equal(readScript('a.ass', namedAss).text, readScript('a.ass', ass).text);

  const doc = (cues, picture) => fcpxmlFile({
    cues, name: 'clip', duration: 8, frameDur: { num: 1, den: 25 }, style: st, picture, ...laid(st),
  });
  assert.equal(doc(none, picturesOf(none, [], st)), doc(none, undefined), 'Final Cut titles without speakers are as they always were');
  const fcp = doc(CUES, coloured);
  assert.deepEqual([...fcp.matchAll(/<title [^>]*?(?: role="([^"]*)")?>/g)].map((m) => m[1] ?? null),
    ['titles.Anna', 'titles.Anna', 'titles.Ben', 'titles.Anna', null]);
  assert.match(fcp, /<text><text-style ref="ts4">- Wie geht es\?\n<\/text-style><text-style ref="ts4-2">- Gut\.<\/text-style><\/text>/);
  assert.match(fcp, /<text-style-def id="ts4-2"><text-style [^>]*fontColor="0\.3529 0\.7843 0\.9804 1"/);
  const dotted = [{ id: 'a', name: 'Dr. Anna', color: '#FFD60A' }];
  const one = [{ s: 0, e: 1, t: 'x', sp: ['a'] }];
  assert.match(doc(one, picturesOf(one, dotted, {})), /<title [^>]* role="titles\.Dr Anna">/, 'a dot would start a subrole');
});

test('the session keeps the speakers; records from before them, and damaged speakers, still load', () => {
  const video = { key: '1:a.mov', name: 'a.mov', size: 1, duration: 9 };
  const work = { heard: words('a@0-1:a', 'b@1-2:b'), words: words('a@0-1:a', 'b@1-2:b'), cues: CUES, speakers: TABLE, lines: 2, edited: true };
  const back = storedWork(structuredClone(sessionRecord(video, /** @type {any} */ (work), '', 1)));
  assert.deepEqual(back.work, work);
  const { speakers: _, ...before } = work;
  /** @type {Array<[string, object, object]>} the record's fields changed → the work it brings back */
  const cases = [
    ['a record from before speakers', { speakers: undefined, cues: [CUES[5]], heard: null, words: null },
      { ...before, cues: [CUES[5]], heard: null, words: null }],
    ['a speaker the table lost gets a default name', { speakers: [TABLE[1]] },
      { ...work, speakers: [TABLE[1], { id: 'a', name: 'Sprecher 2', color: PALETTE[0] }] }],
    ['a damaged entry is left out, a doubled one counts once', { speakers: [TABLE[0], { id: 'b', name: 7 }, TABLE[1], { ...TABLE[0], name: 'Zwei' }] },
      work],
    ['a cue\'s damaged speakers cost it only its speakers', { cues: [{ s: 0, e: 1, t: 'x', sp: [3] }, { s: 1, e: 2, t: 'y', sp: 'a' }] },
      { ...work, cues: [{ s: 0, e: 1, t: 'x' }, { s: 1, e: 2, t: 'y' }] }],
  ];
  for (const [name, over, want] of cases) {
    assert.deepEqual(storedWork({ ...sessionRecord(video, /** @type {any} */ (work), '', 1), ...over }).work, want, name);
  }
});

test('the answer\'s speakers are taken only when they were asked for; the count field\'s range', () => {
  const answer = { words: [
    { type: 'word', text: 'Hallo', start: 0, end: 0.5, speaker_id: 'speaker_0' },
    { type: 'spacing', text: ' ', start: 0.5, end: 0.6, speaker_id: 'speaker_0' },
    { type: 'word', text: 'Ja', start: 0.6, end: 0.9, speaker_id: 'speaker_1' },
    { type: 'word', text: 'so', start: 1, end: 1.2 },
  ] };
  assert.deepEqual(fromScribe(answer).map((w) => w.sp), [undefined, undefined, undefined]);
  assert.deepEqual(fromScribe(answer, true).map((w) => w.sp), ['speaker_0', 'speaker_1', undefined]);
  /** @type {Array<[unknown, number|null]>} */
  const counts = [['2', 2], [' 7 ', 7], ['', null], ['  ', null], ['zwei', null], [0, 1], [40, 32], ['2.6', 3], [null, null], [undefined, null]];
  for (const [v, want] of counts) assert.equal(speakerCount(v), want, JSON.stringify(v));
  /** @type {Array<[string|null, {on:boolean, count:number|null}]>} */
  const stored = [
    [null, { on: false, count: null }], ['{oops', { on: false, count: null }], ['{"on":true}', { on: true, count: null }],
    ['{"on":"ja","count":3}', { on: false, count: 3 }], ['{"on":true,"count":99}', { on: true, count: 32 }],
  ];
  for (const [text, want] of stored) assert.deepEqual(parseSpeakerSetting(text), want, String(text));
});

test('ASS in the word modes: every span in its speaker\'s style and Name field, the name shown with the first word, two speakers\' lines in their colours', () => {
  const cues = [{ s: 0, e: 2, t: 'Hallo du', sp: ['a'] }, { s: 2, e: 4, t: '- Ja? - Nein.', sp: ['a', 'b'] }];
  const timed = [{ w: 'Hallo', s: 0.1, e: 0.6 }, { w: 'du', s: 1, e: 1.5 }, { w: '-', s: 2.1, e: 2.2 }, { w: 'Ja?', s: 2.2, e: 2.6 },
    { w: '-', s: 3, e: 3.1 }, { w: 'Nein.', s: 3.1, e: 3.6 }];
  for (const hl of ['word', 'grow', 'box']) {
    const st = { ...defaultStyle(), hl, spColors: true, spNames: true };
    const ass = assFile({ cues, words: timed, style: st, picture: picturesOf(cues, TABLE, st), ...laid(st) });
    const events = ass.split('\n').filter((l) => l.startsWith('Dialogue:')).map((l) => l.split(','));
    assert.ok(events.length > 2, hl);
    for (const f of events.filter((e) => e[1] < '0:00:02')) {
      assert.deepEqual([f[3], f[4]], ['Anna', 'Anna'], `${hl}: the first subtitle's spans are Anna's`);
    }
    const text = (/** @type {string[]} */ f) => f.slice(9).join(',');
    if (hl === 'word') {
      // nothing before "Hallo"; from it on the name stands before the text, drawn (not transparent)
      const first = events.find((f) => text(f).includes('Hallo'));
      assert.equal(first?.[1], '0:00:00.10', 'the first span starts with the first word');
      assert.match(text(first ?? []), /^(\{[^}]*\})?Anna: Hallo \{\\1a&HFF&/, 'the name is drawn with the first word, the next word not yet');
    }
    const shared = events.filter((f) => f[4] === 'Anna / Ben' && !text(f).includes('\\p1'));
    assert.ok(shared.length, `${hl}: the shared subtitle's spans name both`);
    for (const f of shared.filter((e) => e[0] === 'Dialogue: 2' && text(e).includes('\\N'))) {
      assert.match(text(f), /\\N\{\\1c&HFAC85A&\}/, `${hl}: Ben's line in his colour`);
    }
  }
});
