import { test } from 'node:test';
import assert from 'node:assert/strict';
import { srtTime, srtLines, srtFile, base, parseSubs, isScriptFile, scriptOf } from '../../web/vexlo-subtitle/engine/srt.js';

test('srtTime: HH:MM:SS,mmm after rounding to whole milliseconds', () => {
  /** @type {Array<[number, string]>} */
  const cases = [
    [0, '00:00:00,000'], [3725.5, '01:02:05,500'], [360000, '100:00:00,000'],
    [0.0005, '00:00:00,001'], [0.0004, '00:00:00,000'], [59.9996, '00:01:00,000'],
    [3599.9995, '01:00:00,000'], [1.001, '00:00:01,001'], [12.345, '00:00:12,345'],
  ];
  for (const [sec, want] of cases) assert.equal(srtTime(sec), want, String(sec));
});

test('srtLines: long texts split into the two most even lines, the earlier split on a tie', () => {
  const t42 = 'Das ist ein Text mit genau zweiundvierzig.';
  const t43 = 'Das ist ein Text mit genau dreiundvierzig .';
  assert.equal(t42.length, 42);
  assert.equal(t43.length, 43);
  /** @type {Array<[string, number, string]>} */
  const cases = [
    ['Das ist ein ziemlich langer Satz mit vielen Wörtern drin', 2,
      'Das ist ein ziemlich langer\nSatz mit vielen Wörtern drin'],
    // splits after "in" and after "den" both differ by 4
    ['Heute gehen wir zusammen in den Wald und dann ab nach Hause', 2,
      'Heute gehen wir zusammen in\nden Wald und dann ab nach Hause'],
    [t42, 2, t42],
    [t43, 2, 'Das ist ein Text mit\ngenau dreiundvierzig .'],
    ['Das ist ein ziemlich langer Satz mit vielen Wörtern drin', 1,
      'Das ist ein ziemlich langer Satz mit vielen Wörtern drin'],
    ['Das ist ein ziemlich langer Satz mit vielen Wörtern drin', undefined,
      'Das ist ein ziemlich langer\nSatz mit vielen Wörtern drin'],
    ['  kurz  ', 2, 'kurz'],
    ['x'.repeat(60), 2, 'x'.repeat(60)],
    // a double blank gives an empty piece, which is a split point of its own
    ['aaaaaaaaaaaaaaaaaaaa  bbbbbbbbbbbbbbbbbbbbbb', 2, 'aaaaaaaaaaaaaaaaaaaa \nbbbbbbbbbbbbbbbbbbbbbb'],
  ];
  for (const [text, lines, want] of cases) assert.equal(srtLines(text, lines), want, `${text} (${lines})`);
});

test('srtFile: BOM, numbered blocks over non-blank cues, LF line ends, one final LF', () => {
  const cues = [
    { s: 0, e: 1.5, t: 'Hallo' },
    { s: 1.5, e: 3, t: '   ' },
    { s: 3, e: 3725.5, t: 'Das ist ein ziemlich langer Satz mit vielen Wörtern drin' },
    { s: 4000, e: 4001, t: '' },
  ];
  assert.equal(srtFile(cues, 2),
    '\uFEFF1\n00:00:00,000 --> 00:00:01,500\nHallo\n\n'
    + '2\n00:00:03,000 --> 01:02:05,500\nDas ist ein ziemlich langer\nSatz mit vielen Wörtern drin\n');
  assert.equal(srtFile(cues.slice(2, 3), 1),
    '\uFEFF1\n00:00:03,000 --> 01:02:05,500\nDas ist ein ziemlich langer Satz mit vielen Wörtern drin\n');
  // stored order and times are kept as they are
  assert.equal(srtFile([{ s: 5, e: 6, t: 'b' }, { s: 1, e: 2, t: 'a' }]),
    '\uFEFF1\n00:00:05,000 --> 00:00:06,000\nb\n\n2\n00:00:01,000 --> 00:00:02,000\na\n');
  assert.equal(srtFile([]), null);
  assert.equal(srtFile([{ s: 0, e: 1, t: ' ' }]), null);
});

test('base: the name without its last extension, "Video" without a file', () => {
  const cases = [
    ['interview.final.mov', 'interview.final'], ['clip.MP4', 'clip'], ['ohne', 'ohne'],
    ['name.', 'name.'], ['a..b', 'a.'], ['Urlaub 2024 – Teil 1.mov', 'Urlaub 2024 – Teil 1'],
    [null, 'Video'], ['', 'Video'],
  ];
  for (const [name, want] of cases) assert.equal(base(name), want, String(name));
  assert.equal(base(undefined), 'Video');
});

test('parseSubs: only the spoken lines of SRT and WebVTT remain, one paragraph per cue', () => {
  const cases = [
    ['SRT with numbers, timing, tags and brace codes',
      '1\r\n00:00:01,000 --> 00:00:02,000\r\n<i>Hallo</i> {\\an8}Welt\r\n\r\n2\r\n00:00:02,500 --> 00:00:04,000\r\n'
      + 'Zweite Zeile\r\n<font color="#ff0000">rot</font>\r\n\r\n 3 \r\n00:00:05,000 --> 00:00:06,000\r\n42\r\n',
      'Hallo Welt\n\nZweite Zeile\nrot'],
    ['WebVTT with header, NOTE, STYLE and REGION blocks',
      'WEBVTT - Titel\n\nNOTE Dies ist ein Kommentar\nder weitergeht\n\nSTYLE\n::cue { color: lime }\n\n'
      + 'REGION\nid:fred\n\nintro\n00:00.000 --> 00:02.000 line:0\n<v Anna>Guten Tag</v>\n\n'
      + '00:02.000 --> 00:03.000\n<c.gelb>Tschüss</c> <00:02.500>bald\n',
      'der weitergeht\n\n::cue\n\nid:fred\n\nintro\nGuten Tag\n\nTschüss bald'],
    ['only the first WEBVTT line is emptied; block words need a word boundary',
      'WEBVTT\nWEBVTT bleibt\nNOTES bleibt\nNOTE_x bleibt\nNOTE\tweg\nSTYLE:weg\nnote bleibt',
      'WEBVTT bleibt\nNOTES bleibt\nNOTE_x bleibt\nnote bleibt'],
    ['numbers with white space around them are cue numbers, other numbers stay',
      '7\n\u00A012\u3000\n12a\n1.5\n-->\n<>\n{}\nText <b>fett</b>{x}\n',
      '12a\n1.5\n<>\n{}\nText fett'],
    ['three or more line feeds become one empty line', '\n\na\n\n\n\nb\n\n\n', 'a\n\nb'],
  ];
  for (const [name, text, want] of cases) assert.equal(parseSubs(text), want, name);
});

test('script files: accepted by name ending or text type; subtitle files and timed texts are cleaned', () => {
  /** @type {Array<[string, string, boolean]>} */
  const kinds = [
    ['skript.txt', '', true], ['SKRIPT.TXT', '', true], ['a.Srt', 'application/x-subrip', true],
    ['a.vtt', '', true], ['notizen', 'text/plain', true], ['a.md', 'text/markdown', true],
    ['brief.docx', 'application/vnd.openxmlformats-officedocument.wordprocessingml.document', false],
    ['a.txt.docx', '', false], ['a.srt.bak', '', false], ['txt', '', false], ['bild.png', 'image/png', false],
  ];
  for (const [name, type, ok] of kinds) assert.equal(isScriptFile({ name, type }), ok, name);
  const srt = '1\n00:00:01,000 --> 00:00:02,000\n<b>Hallo</b>\n';
  const texts = [
    ['a.srt', 'Nur Text {x}', 'Nur Text'], ['a.VTT', 'WEBVTT\n\nHallo', 'Hallo'],
    ['a.txt', srt, 'Hallo'], ['a.txt', ' 1\n<b>Text</b> {x}\n', ' 1\n<b>Text</b> {x}\n'],
  ];
  for (const [name, text, want] of texts) assert.equal(scriptOf(name, text), want, `${name}: ${text}`);
});
