// The streamed sound path's pure parts: rate conversion, placement on the timeline,
// the spool that hands samples over to blobs, and AAC framed as ADTS.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { aacLayout, adts, readAsc, HEADER } from '../../web/vexlo-subtitle/speech/adts.js';
import { resampler } from '../../web/vexlo-subtitle/speech/resample.js';
import { placement, timeline } from '../../web/vexlo-subtitle/speech/audio.js';
import { soundSpool, soundParts } from '../../web/vexlo-subtitle/speech/sound.js';

/** Converts `x` fed in pieces of `piece` samples; returns the whole output. */
function convert(x, from, piece = 1024) {
  const r = resampler(from, 16000);
  const out = [];
  for (let i = 0; i < x.length; i += piece) out.push(...r.push(x.subarray(i, i + piece)));
  out.push(...r.end());
  return Float32Array.from(out);
}

const tone = (hz, rate, n, amp = 0.5) => Float32Array.from({ length: n }, (_, i) => amp * Math.sin((2 * Math.PI * hz * i) / rate));

test('the output has ceil(n × 16000 / rate) samples, however the input is cut', () => {
  for (const from of [48000, 44100, 32000, 22050, 8000, 16000, 11025]) {
    for (const n of [0, 1, 2, 999, from + 7]) {
      const x = tone(300, from, n);
      const want = Math.ceil((n * 16000) / from);
      const whole = convert(x, from, Math.max(1, n));
      assert.equal(whole.length, want, `${from} Hz, ${n} samples`);
      for (const piece of [1, 7, 4096]) {
        assert.deepEqual(convert(x, from, piece), whole, `${from} Hz, ${n} samples in pieces of ${piece}`);
      }
    }
  }
});

test('speech frequencies keep their level and timing; what 16 kHz cannot hold is filtered out', () => {
  const rms = (a) => Math.sqrt(a.reduce((s, v) => s + v * v, 0) / a.length);
  for (const from of [48000, 44100, 22050]) {
    for (const hz of [0, 200, 1000, 3000, 5000]) {
      const y = convert(hz ? tone(hz, from, from) : new Float32Array(from).fill(0.4), from);
      const want = hz ? tone(hz, 16000, 16000) : new Float32Array(16000).fill(0.4);
      // The edges see the silence around the sound; the middle must match sample for sample.
      let worst = 0;
      for (let k = 200; k < 15800; k++) worst = Math.max(worst, Math.abs(y[k] - want[k]));
      assert.ok(worst < 5e-3, `${hz} Hz from ${from} Hz: off by ${worst}`);
    }
    // 11 kHz and above would fold back into the speech band as a false tone.
    const folded = rms(convert(tone(11000, from, from), from).subarray(200, 15800));
    assert.ok(folded < 0.005, `11 kHz from ${from} Hz leaves ${folded}`);
  }
});

test('placement skips overlaps and fills gaps, and ignores jitter within the slack', () => {
  const cases = [
    // written, start, slack → skip, pad
    [0, 0, 10, 0, 0],
    [0, -1024, 10, 1024, 0], // encoder priming before 0
    [4800, 4795, 10, 0, 0], // jitter
    [4800, 4810, 10, 0, 0],
    [4800, 4700, 10, 100, 0], // overlap
    [4800, 9600, 10, 0, 4800], // a gap of 0.1 s at 48 kHz
    [4800, 4811.4, 10, 0, 11],
  ];
  for (const [written, start, slack, skip, pad] of cases) {
    assert.deepEqual(placement(written, start, slack), { skip, pad }, `${written} / ${start}`);
  }
});

test('the spool keeps every sample in order across its parts, with the peak of all', async () => {
  const spool = soundSpool(4);
  const pieces = [[0.1, -0.2], [], [0.3, 0.4, -0.9, 0.5, 0.6], [0.7], [-0.1, 0.2, 0.3]];
  for (const p of pieces) spool.add(Float32Array.from(p));
  const sound = spool.done();
  const all = [];
  for await (const part of soundParts(sound)) all.push(...part);
  assert.deepEqual(all, Array.from(Float32Array.from(pieces.flat())));
  assert.equal(sound.length, 11);
  assert.equal(sound.parts.length, 3);
  assert.equal(sound.peak, Math.fround(0.9));
});

test('AudioSpecificConfig: object type, rate index and channels; escapes and explicit rates', () => {
  /** @type {Array<[number[], import('../../web/vexlo-subtitle/speech/adts.js').AacLayout|null]>} */
  const cases = [
    // config bytes → layout
    [[0x11, 0x90], { aot: 2, rateIndex: 3, channels: 2 }], // AAC-LC, 48 kHz, stereo
    [[0x13, 0x88, 0x56, 0xe5, 0x00], { aot: 2, rateIndex: 7, channels: 1 }], // with an SBR sync extension after it
    [[0x12, 0x30], { aot: 2, rateIndex: 4, channels: 6 }], // 44.1 kHz, 5.1
    [[0xf8, 0x06, 0x40], { aot: 32, rateIndex: 3, channels: 2 }], // escaped object type
    [[0x17, 0x80, 0x00, 0xbb, 0x80, 0x10], null], // rate given explicitly (index 15)
    [[0x11], null], // cut short
  ];
  for (const [bytes, want] of cases) assert.deepEqual(readAsc(Uint8Array.from(bytes)), want, bytes.join(' '));
});

test('only AAC that ADTS can carry gets a layout: from the config bytes or from the codec string', () => {
  const asc = (...b) => ({ codec: 'mp4a.40.2', sampleRate: 48000, numberOfChannels: 2, description: Uint8Array.from(b) });
  /** @type {Array<[Parameters<typeof aacLayout>[0], import('../../web/vexlo-subtitle/speech/adts.js').AacLayout|null]>} */
  const cases = [
    [asc(0x11, 0x90), { aot: 2, rateIndex: 3, channels: 2 }],
    [{ ...asc(0x11, 0x90), description: Uint8Array.from([0, 0x11, 0x90]).subarray(1) }, { aot: 2, rateIndex: 3, channels: 2 }],
    [{ ...asc(), description: Uint8Array.from([0x11, 0x90]).buffer }, { aot: 2, rateIndex: 3, channels: 2 }],
    [{ codec: 'mp4a.40.2', sampleRate: 44100, numberOfChannels: 1 }, { aot: 2, rateIndex: 4, channels: 1 }],
    [{ codec: 'mp4a.40.2', sampleRate: 44100, numberOfChannels: 8 }, { aot: 2, rateIndex: 4, channels: 7 }],
    [asc(0x2b, 0x92, 0x08, 0x00), null], // HE-AAC (object type 5) is signalled differently
    [asc(0x11, 0x80), null], // channel layout only in a program config
    [{ codec: 'mp4a.40.2', sampleRate: 12345, numberOfChannels: 2 }, null],
    [{ codec: 'opus', sampleRate: 48000, numberOfChannels: 2 }, null],
    [{ codec: 'mp3', sampleRate: 44100, numberOfChannels: 2 }, null],
  ];
  for (const [config, want] of cases) assert.deepEqual(aacLayout(config), want, JSON.stringify(config));
});

test('ADTS frames: byte for byte what ffmpeg writes for the same AAC frames', (t) => {
  const dir = mkdtempSync(path.join(tmpdir(), 'vexlo-adts-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  const ff = (...args) => execFileSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', ...args]);
  for (const [rate, channels] of [[22050, 1], [48000, 2], [44100, 6]]) {
    const m4a = path.join(dir, `${rate}-${channels}.m4a`), aac = path.join(dir, `${rate}-${channels}.aac`);
    ff('-f', 'lavfi', '-i', `sine=f=440:r=${rate}`, '-t', '0.5', '-ac', String(channels), '-c:a', 'aac', m4a);
    ff('-i', m4a, '-c', 'copy', '-f', 'adts', aac);
    const probe = execFileSync('ffprobe', ['-v', 'error', '-show_streams', '-show_data', m4a], { encoding: 'utf8' });
    const hex = /extradata=\n((?:[0-9a-f]{8}: .*\n)+)/.exec(probe)[1].split('\n').map((l) => l.slice(10, 50).replace(/ /g, '')).join('');
    const asc = Uint8Array.from(hex.match(/../g), (h) => parseInt(h, 16));
    // The raw frames, cut out of ffmpeg's stream by each header's length field.
    const stream = readFileSync(aac);
    const frames = [];
    for (let at = 0; at < stream.length;) {
      const len = ((stream[at + 3] & 3) << 11) | (stream[at + 4] << 3) | (stream[at + 5] >> 5);
      frames.push(stream.subarray(at + HEADER, at + len));
      at += len;
    }
    assert.ok(frames.length > 5, `${rate} Hz × ${channels}: ${frames.length} frames`);
    const layout = aacLayout({ codec: 'mp4a.40.2', sampleRate: rate, numberOfChannels: channels, description: asc });
    assert.deepEqual(Buffer.from(adts(layout, frames)), stream, `${rate} Hz × ${channels}`);
  }
  assert.throws(() => adts({ aot: 2, rateIndex: 3, channels: 2 }, [new Uint8Array(8185)]), RangeError);
});

test('the timeline is exactly the track long, however the decoding places, drops or adds pieces', () => {
  const frame = 1024;
  const piece = (n) => new Float32Array(n).fill(0.25);
  // Pieces of decoded sound as [samples, start in frames]; the track is 4.5 s at 22.05 kHz.
  const rate = 22050, end = 4.5, frames = Math.ceil((end * rate) / frame);
  const inOrder = Array.from({ length: frames }, (_, i) => [frame, i]);
  /** @type {Array<[string, number[][]]>} */
  const cases = [
    ['in order', inOrder],
    ['a piece that claims to start far past the end', [...inOrder.slice(0, 50), [frame, frames + 40], ...inOrder.slice(50)]],
    ['pieces with a gap in their times', inOrder.map(([n, i]) => [n, i < 20 ? i : i + 30])],
    ['a decoding that ends early', inOrder.slice(0, frames - 25)],
    ['pieces twice as long as their frames', inOrder.map(([, i]) => [2 * frame, i])],
    ['a decoding that gives nothing', []],
  ];
  const want = Math.ceil((Math.round(end * rate) * 16000) / rate);
  for (const [what, pieces] of cases) {
    let tapped = 0;
    const { take, done } = timeline(rate, end, (x) => { tapped += x.length; });
    for (const [n, at] of pieces) take(piece(n), (at * frame) / rate);
    const sound = done();
    assert.equal(sound.length, want, what);
    assert.equal(tapped, want, `${what}: the tap sees every sample`);
  }
});
