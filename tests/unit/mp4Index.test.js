// The sound track's sample table read from MP4/MOV files that ffmpeg writes in the
// layouts met in practice, checked packet by packet against what ffprobe reads.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { boxAt, soundIndex } from '../../web/vexlo-subtitle/speech/mp4Index.js';

const remux = fileURLToPath(new URL('../fixtures/remux.mjs', import.meta.url));
const ff = (...args) => execFileSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', ...args]);
const picture = ['-f', 'lavfi', '-i', 'testsrc2=size=320x240:rate=30:duration=3'];
const sine = (rate, dur) => ['-f', 'lavfi', '-i', `sine=frequency=440:sample_rate=${rate}:duration=${dur}`];

/** The `moov` box of a file, found the way the page finds it: box by box from the start. */
function moovOf(bytes) {
  for (let at = 0; at < bytes.length;) {
    const box = boxAt(bytes.subarray(at, at + 16), 0, at, bytes.length);
    if (!box) return null;
    if (box.type === 'moov') return bytes.subarray(at, at + box.size);
    at += box.size;
  }
  return null;
}

/** ffprobe's packets of the first sound track. */
function probe(file) {
  const out = execFileSync('ffprobe', ['-v', 'error', '-select_streams', 'a:0', '-show_entries', 'packet=pts_time,duration_time,pos,size', '-of', 'json', file], { encoding: 'utf8' });
  return JSON.parse(out).packets.map((p) => ({ t: Number(p.pts_time), d: Number(p.duration_time), pos: Number(p.pos), size: Number(p.size) }));
}

test('every sound packet where ffprobe finds it, at the time it plays: MP4 and MOV, moov first or last, delayed sound', (t) => {
  const dir = mkdtempSync(path.join(tmpdir(), 'mp4index-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  const at = (name) => path.join(dir, name);
  ff(...picture, ...sine(48000, 3), '-c:v', 'libx264', '-preset', 'ultrafast', '-c:a', 'aac', '-ac', '2', at('stereo.mp4'));
  /** @type {[string, string, () => void][]} */
  const cases = [
    ['MP4, moov after the media, stereo 48 kHz', 'stereo.mp4', () => {}],
    ['MP4, moov first', 'fast.mp4', () => ff('-i', at('stereo.mp4'), '-c', 'copy', '-movflags', '+faststart', at('fast.mp4'))],
    ['MOV (QuickTime sound description)', 'phone.mov', () => ff('-i', at('stereo.mp4'), '-c', 'copy', at('phone.mov'))],
    ['sound starting half a second late, mono 44.1 kHz', 'late.mp4', () => ff(...picture, '-itsoffset', '0.5', ...sine(44100, 2), '-c:v', 'libx264', '-preset', 'ultrafast', '-c:a', 'aac', at('late.mp4'))],
    // A copy looped without re-encoding, restored in half-second chunks as phones store them:
    // the loops' seams give the sound composition offsets.
    ['phone layout with composition offsets', 'chunked.mp4', () => {
      ff('-stream_loop', '2', '-i', at('stereo.mp4'), '-c', 'copy', at('looped.mp4'));
      execFileSync(process.execPath, [remux, at('looped.mp4'), at('chunked.mp4')]);
    }],
    ['sound only, 22.05 kHz', 'sound.m4a', () => ff(...sine(22050, 2), '-c:a', 'aac', at('sound.m4a'))],
  ];
  for (const [what, name, make] of cases) {
    make();
    const index = soundIndex(moovOf(new Uint8Array(readFileSync(at(name)))));
    assert.ok(index && index !== 'none', what);
    const want = probe(at(name));
    assert.equal(index.times.length, want.length, `${what}: packets`);
    want.forEach((p, i) => {
      assert.equal(index.offsets[i], p.pos, `${what}: offset of packet ${i}`);
      assert.equal(index.sizes[i], p.size, `${what}: size of packet ${i}`);
      assert.ok(Math.abs(index.times[i] - p.t) < 1e-5, `${what}: time of packet ${i}: ${index.times[i]} vs ${p.t}`);
      // ffprobe gives the last packet a whole frame's length, where the table may end it early,
      // some packets no length at all, and evens out the seams' extra ticks where a packet's
      // time is shifted; the lengths of the table are compared where none of that applies.
      const plain = i < want.length - 1 && !Number.isNaN(p.d) && name !== 'chunked.mp4';
      if (plain) assert.ok(Math.abs(index.durations[i] - p.d) < 1e-5, `${what}: duration of packet ${i}`);
    });
    // The AudioSpecificConfig is the one the ADTS framing needs: AAC-LC.
    assert.equal(index.asc[0] >> 3, 2, `${what}: object type`);
  }
});

test('no sound track says so; fragmented files and other sound codecs are left to the demuxer', (t) => {
  const dir = mkdtempSync(path.join(tmpdir(), 'mp4index-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  const at = (name) => path.join(dir, name);
  ff(...picture, '-c:v', 'libx264', '-preset', 'ultrafast', at('mute.mp4'));
  ff(...picture, ...sine(48000, 3), '-c:v', 'libx264', '-preset', 'ultrafast', '-c:a', 'aac', '-movflags', 'frag_keyframe+empty_moov', at('frag.mp4'));
  ff(...picture, ...sine(48000, 3), '-c:v', 'libx264', '-preset', 'ultrafast', '-c:a', 'libmp3lame', at('mp3.mp4'));
  ff(...picture, ...sine(48000, 3), '-c:v', 'libx264', '-preset', 'ultrafast', '-c:a', 'pcm_s16le', at('pcm.mov'));
  const read = (name) => soundIndex(moovOf(new Uint8Array(readFileSync(at(name)))));
  assert.equal(read('mute.mp4'), 'none');
  for (const name of ['frag.mp4', 'mp3.mp4', 'pcm.mov']) assert.equal(read(name), null, name);
});

test('cut-off and nonsense boxes give no index, never a throw or a hang', () => {
  const box = (type, body) => {
    const b = new Uint8Array(8 + body.length);
    new DataView(b.buffer).setUint32(0, b.length);
    b.set([...type].map((c) => c.charCodeAt(0)), 4);
    b.set(body, 8);
    return b;
  };
  assert.equal(boxAt(new Uint8Array([0, 0, 0, 4, 109, 111, 111, 118]), 0, 0, 8), null, 'smaller than its header');
  assert.equal(boxAt(new Uint8Array([0, 0, 1, 0, 109, 111, 111, 118]), 0, 0, 8), null, 'longer than the file');
  assert.deepEqual(boxAt(new Uint8Array([0, 0, 0, 0, 109, 100, 97, 116]), 0, 100, 1000), { type: 'mdat', start: 100, size: 900, body: 108 }, 'size 0: to the end');
  for (const moov of [box('moov', new Uint8Array(0)), box('moov', box('mvhd', new Uint8Array(3))), box('moov', new Uint8Array(40).fill(255)), box('free', new Uint8Array(8))]) {
    assert.equal(soundIndex(moov), null);
  }
});
