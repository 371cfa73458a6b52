import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  outSize, linkText, exportName, bitRate, videoCodecs, avcLevel, audioPlan, keyDue, Q_HINTS, encodable, noEncoderText, pictureSpans,
} from '../../web/vexlo-subtitle/edit/exportPlan.js';

test('output size caps the longest side at 3840 and keeps both sides even', () => {
  const cases = [
    [1920, 1080, 1920, 1080],
    [4096, 2160, 3840, 2026],
    [7680, 4320, 3840, 2160],
    [2160, 3840, 2160, 3840],
    [1279, 721, 1280, 722],
    [1080, 1920, 1080, 1920],
    [4320, 7680, 2160, 3840],
    [3, 3, 4, 4],
  ];
  for (const [w, h, W, H] of cases) assert.deepEqual(outSize(w, h), { W, H }, `${w}×${h}`);
});

test('result link shows the size in MiB with one decimal and a point', () => {
  /** @type {Array<[number, string]>} */
  const cases = [
    [5347737, '⬇︎ Video laden (5.1 MB)'],
    [0, '⬇︎ Video laden (0.0 MB)'],
    [1048576, '⬇︎ Video laden (1.0 MB)'],
    [1572864 * 1000, '⬇︎ Video laden (1500.0 MB)'],
  ];
  for (const [bytes, text] of cases) assert.equal(linkText(bytes), text);
});

test('export name is the base name, " - Untertitel." and the container extension', () => {
  assert.equal(exportName('clip', 'mp4'), 'clip - Untertitel.mp4');
  assert.equal(exportName('clip', 'webm'), 'clip - Untertitel.webm');
  assert.equal(exportName('my.holiday', 'mp4'), 'my.holiday - Untertitel.mp4');
  assert.equal(exportName('Video', 'mp4'), 'Video - Untertitel.mp4');
});

test('quality values become the target bit rate and each has its hint', () => {
  assert.equal(bitRate('20'), 20_000_000);
  assert.equal(bitRate('40'), 40_000_000);
  assert.equal(bitRate('80'), 80_000_000);
  assert.equal(bitRate(undefined), 40_000_000, 'no switch value falls back to the marked default');
  for (const v of ['20', '40', '80']) assert.ok(Q_HINTS[v].startsWith(`${v} Mbit/s · `), `the hint of ${v} names its bit rate: ${Q_HINTS[v]}`);
});

test('H.264 level is the smallest one that holds size, frame rate and bit rate', () => {
  const cases = [
    // W, H, fps, Mbit/s, High profile level
    [1280, 720, 30, 10, 0x1f],  // 3.1
    [1280, 720, 30, 20, 0x20],  // rate pushes 720p to 3.2
    [1920, 1080, 30, 20, 0x28], // 4.0
    [1920, 1080, 30, 40, 0x29], // 4.1 for the rate
    [1080, 1920, 30, 40, 0x29], // portrait fits the same level
    [1920, 1080, 60, 20, 0x2a], // 4.2 for 60 fps
    [1920, 1080, 30, 80, 0x32], // 5.0 for 80 Mbit/s
    [3840, 2160, 30, 80, 0x33], // 5.1
    [3840, 2026, 30, 40, 0x33],
    [3840, 2160, 60, 80, 0x34], // 5.2
    [2160, 3840, 30, 80, 0x33],
  ];
  for (const [W, H, fps, mbit, lvl] of cases) {
    assert.equal(avcLevel(W, H, fps, mbit * 1e6), lvl, `${W}×${H}@${fps} ${mbit} Mbit/s`);
  }
});

test('codec choice: H.264 profiles in MP4 first, VP9 then VP8 in WebM last', () => {
  const list = videoCodecs(1920, 1080, 30, 40e6);
  assert.deepEqual(list, [
    { codec: 'avc1.640029', container: 'mp4' },
    { codec: 'avc1.4d0029', container: 'mp4' },
    { codec: 'avc1.42e029', container: 'mp4' },
    { codec: 'vp09.00.40.08', container: 'webm' },
    { codec: 'vp8', container: 'webm' },
  ]);
  assert.equal(videoCodecs(3840, 2160, 30, 80e6)[0].codec, 'avc1.640033');
  assert.equal(videoCodecs(3840, 2160, 30, 80e6)[3].codec, 'vp09.00.50.08');
  assert.equal(videoCodecs(640, 360, 60, 20e6)[3].codec, 'vp09.00.30.08');
  assert.deepEqual(videoCodecs(640, 360, NaN, 20e6), videoCodecs(640, 360, 30, 20e6), 'unknown frame rate counts as 30');
});

test('the shell\'s media report decides which codecs are asked for, and names what is missing', () => {
  const all = videoCodecs(1920, 1080, 30, 40e6);
  const has = (element) => ({ element, package: 'p' });
  const report = (h264, vp9, vp8) => ({
    h264Encoder: { element: h264, package: 'gstreamer1.0-plugins-bad' }, vp9Encoder: has(vp9), vp8Encoder: has(vp8),
  });
  const NONE = 'Export nicht möglich: Auf diesem Rechner fehlt ein H.264-Encoder (Paket gstreamer1.0-plugins-bad).';
  /** @type {Array<[Parameters<typeof encodable>[1], string[], string|null]>} */
  const cases = [
    // report, codecs asked for, refusal
    [undefined, all.map((c) => c.codec), null],
    [null, all.map((c) => c.codec), null],
    [report('openh264enc', 'vp9enc', 'vp8enc'), all.map((c) => c.codec), null],
    [report(null, 'vp9enc', 'vp8enc'), ['vp09.00.40.08', 'vp8'], null],
    [report(null, null, 'vp8enc'), ['vp8'], null],
    [report('x264enc', null, null), ['avc1.640029', 'avc1.4d0029', 'avc1.42e029'], null],
    [report(null, null, null), [], NONE],
    [{ h264Encoder: { element: null, package: null } }, [], 'Export nicht möglich: Auf diesem Rechner fehlt ein H.264-Encoder.'],
    [{}, [], 'Export nicht möglich: Auf diesem Rechner fehlt ein H.264-Encoder.'],
  ];
  for (const [media, codecs, refusal] of cases) {
    const label = JSON.stringify(media);
    assert.deepEqual(encodable(all, media).map((c) => c.codec), codecs, label);
    assert.equal(noEncoderText(media), refusal, label);
  }
});

test('sound is copied only when the container carries its codec for players, else re-encoded AAC first, then Opus', () => {
  const mp4 = ['aac', 'opus', 'mp3', 'flac', 'pcm-s16', 'alac'];
  const webm = ['opus', 'vorbis'];
  /** @type {Array<[string|null, 'mp4'|'webm', string[], ReturnType<typeof audioPlan>]>} */
  const cases = [
    ['aac', 'mp4', mp4, { copy: true, encode: [] }],
    ['aac', 'webm', webm, { copy: false, encode: ['opus'] }],
    ['vorbis', 'webm', webm, { copy: true, encode: [] }],
    // The muxer takes these into MP4, but engines cannot play them back from there.
    ['pcm-s16', 'mp4', mp4, { copy: false, encode: ['aac', 'opus'] }],
    ['alac', 'mp4', mp4, { copy: false, encode: ['aac', 'opus'] }],
    ['mp3', 'mp4', mp4, { copy: false, encode: ['aac', 'opus'] }],
    ['opus', 'mp4', mp4, { copy: false, encode: ['aac', 'opus'] }],
    ['pcm-s16', 'mp4', ['pcm-s16', 'aac'], { copy: false, encode: ['aac'] }],
    ['pcm-s16', 'mp4', ['pcm-s16'], { copy: false, encode: [] }],
    [null, 'mp4', mp4, { copy: false, encode: [] }],
  ];
  for (const [src, container, takes, plan] of cases) assert.deepEqual(audioPlan(src, container, takes), plan, `${src} in ${container}`);
});

test('key frames come first and then every two seconds of source time', () => {
  const times = [0, 0.5, 1.999, 2.0, 2.5, 4.1, 4.2];
  let last = null;
  const keys = [];
  for (const t of times) if (keyDue(t, last)) { keys.push(t); last = t; }
  assert.deepEqual(keys, [0, 2.0, 4.1]);
});

test('subtitle pictures: one per cue and lit word, in time order, with the stretch each shows', () => {
  const a = { s: 1, e: 3, t: 'eins zwei' };
  const b = { s: 3, e: 4, t: 'drei' };
  const blank = { s: 5, e: 6, t: '  ' };
  // An overlap is shown as the preview shows it: the first cue in list order wins.
  const late = { s: 3.5, e: 4.5, t: 'vier' };
  const starts = new Map([[a, [{ s: 1 }, { s: 2 }]], [b, [{ s: 3.2 }]], [late, [{ s: 3.5 }]], [blank, []]]);
  const spans = (lit) => pictureSpans([a, b, blank, late], (c) => (lit ? starts.get(c) ?? [] : []))
    .map(({ s, e, cue, word }) => [s, e, cue.t, word]);
  assert.deepEqual(spans(false), [[1, 3, 'eins zwei', -1], [3, 4, 'drei', -1], [4, 4.5, 'vier', -1]]);
  assert.deepEqual(spans(true), [
    [1, 2, 'eins zwei', 0], [2, 3, 'eins zwei', 1], [3, 3.2, 'drei', -1], [3.2, 4, 'drei', 0], [4, 4.5, 'vier', 0],
  ]);
});
