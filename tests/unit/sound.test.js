// The streamed sound path's pure parts: rate conversion, placement on the timeline,
// and the spool that hands samples over to blobs.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { resampler } from '../../web/vexlo-subtitle/speech/resample.js';
import { placement } from '../../web/vexlo-subtitle/speech/audio.js';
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
