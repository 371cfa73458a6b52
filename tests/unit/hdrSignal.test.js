// HDR known from the file's own signalling, read as the page's probe reads it (mediabunny's
// track, then the stream's own colour description): the colour atom in its MP4 form (nclx)
// and its QuickTime form (nclc), the HEVC stream's VUI where the container names none, and
// an HDR stream under a container that still says BT.709. Files made by ffmpeg at test time.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import * as mb from 'mediabunny';
import { trackHdr } from '../../web/vexlo-subtitle/look/toneMath.js';
import { hevcColour, hdrTransfer } from '../../web/vexlo-subtitle/engine/hevcColour.js';

const ff = (...args) => execFileSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', ...args]);

/** x265's colour options for what the stream says of itself; none: no colour description. */
const STREAM = {
  hlg: ':colorprim=bt2020:transfer=arib-std-b67:colormatrix=bt2020nc',
  pq: ':colorprim=bt2020:transfer=smpte2084:colormatrix=bt2020nc',
  sdr: ':colorprim=bt709:transfer=bt709:colormatrix=bt709',
  none: '',
};
/** ffmpeg's options for what the container's colour atom says. */
const ATOM = {
  hlg: ['-color_primaries', 'bt2020', '-color_trc', 'arib-std-b67', '-colorspace', 'bt2020nc'],
  pq: ['-color_primaries', 'bt2020', '-color_trc', 'smpte2084', '-colorspace', 'bt2020nc'],
  sdr: ['-color_primaries', 'bt709', '-color_trc', 'bt709', '-colorspace', 'bt709'],
};

let dir;
before(() => { dir = mkdtempSync(path.join(tmpdir(), 'hdr-signal-')); });
after(() => rmSync(dir, { recursive: true, force: true }));

/** A two-frame 10-bit HEVC stream whose SPS says `stream` of its colours, with x265's `extra` options. */
function stream(kind, extra = '') {
  const out = path.join(dir, `s-${kind}-${extra.replace(/[^a-z0-9]/gi, '_')}.mp4`);
  ff('-f', 'lavfi', '-i', 'testsrc2=size=320x180:rate=25:duration=0.08', '-c:v', 'libx265', '-pix_fmt', 'yuv420p10le',
    '-preset', 'ultrafast', '-x265-params', `log-level=error${STREAM[kind]}${extra}`, '-tag:v', 'hvc1', out);
  return out;
}

/**
 * The stream in a container of `ext` whose colour atom says `atom`; "none" removes the atom
 * (its type is overwritten, so the box is skipped as free space).
 */
function file(kind, ext, atom) {
  const out = path.join(dir, `f-${kind}-${atom}.${ext}`);
  ff('-i', stream(kind), '-c', 'copy', ...(ATOM[atom] ?? []), '-f', ext, out);
  if (atom === 'none') {
    const bytes = readFileSync(out);
    let at;
    while ((at = bytes.indexOf('colr')) >= 0) bytes.write('free', at, 'latin1');
    writeFileSync(out, bytes);
  }
  return out;
}

/** The colour atom of a file: its form and transfer code, or null. */
function atomOf(file) {
  const bytes = readFileSync(file);
  const at = bytes.indexOf('colr');
  return at < 0 ? null : { form: bytes.toString('latin1', at + 4, at + 8), transfer: bytes.readUInt16BE(at + 10) };
}

/** What the page's probe makes of a file. */
async function probe(file) {
  const input = new mb.Input({ source: new mb.BufferSource(readFileSync(file)), formats: mb.ALL_FORMATS });
  try {
    const track = await input.getPrimaryVideoTrack();
    return trackHdr(await track.getColorSpace(), await track.getDecoderConfig());
  } finally {
    input.dispose();
  }
}

test('HDR from each signalling: the colour atom in both forms, the stream alone, and the stream under an SDR atom', async () => {
  /** @type {[string, keyof typeof STREAM, 'mp4'|'mov', string, string|null, 'hlg'|'pq'|null][]} */
  const cases = [
    // what, stream says, container, atom says, atom form expected, HDR
    ['MP4, nclx HLG', 'hlg', 'mp4', 'hlg', 'nclx', 'hlg'],
    ['QuickTime, nclc HLG', 'hlg', 'mov', 'hlg', 'nclc', 'hlg'],
    ['MP4, nclx PQ', 'pq', 'mp4', 'pq', 'nclx', 'pq'],
    ['QuickTime, nclc PQ', 'pq', 'mov', 'pq', 'nclc', 'pq'],
    ['QuickTime, nclc HLG over a stream that names no colours', 'none', 'mov', 'hlg', 'nclc', 'hlg'],
    ['MP4, nclx PQ over a stream that names no colours', 'none', 'mp4', 'pq', 'nclx', 'pq'],
    ['QuickTime without a colour atom, HLG in the stream', 'hlg', 'mov', 'none', null, 'hlg'],
    ['MP4 without a colour atom, PQ in the stream', 'pq', 'mp4', 'none', null, 'pq'],
    ['QuickTime, nclc BT.709 over an HLG stream', 'hlg', 'mov', 'sdr', 'nclc', 'hlg'],
    ['MP4, nclx BT.709 over a PQ stream', 'pq', 'mp4', 'sdr', 'nclx', 'pq'],
    ['SDR everywhere', 'sdr', 'mp4', 'sdr', 'nclx', null],
    ['no colours named anywhere', 'none', 'mov', 'none', null, null],
  ];
  for (const [what, kind, ext, atom, form, want] of cases) {
    const f = file(kind, ext, atom);
    assert.equal(atomOf(f)?.form ?? null, form, `${what}: the fixture has the atom it should`);
    assert.equal(await probe(f), want, what);
  }
});

test("the stream's own colour description is read past every part of the SPS x265 writes", async () => {
  /** @type {[string, string][]} */
  const settings = [
    ['defaults', ''],
    ['B-frames and reference sets predicted from each other', ':bframes=8:b-pyramid=1:ref=4:rc-lookahead=10'],
    ['scaling lists', ':scaling-list=default'],
    ['a sample aspect of its own', ':sar=7\\:5'],
    ['long-term references', ':keyint=50:min-keyint=1:ref=3:limit-refs=0'],
    ['PCM and a conformance window', ':pcm=1'],
  ];
  const codes = { hlg: { primaries: 9, transfer: 18, matrix: 9 }, sdr: { primaries: 1, transfer: 1, matrix: 1 } };
  for (const [what, extra] of settings) {
    for (const kind of /** @type {const} */ (['hlg', 'sdr'])) {
      const input = new mb.Input({ source: new mb.BufferSource(readFileSync(stream(kind, extra))), formats: mb.ALL_FORMATS });
      const track = await input.getPrimaryVideoTrack();
      const config = await track.getDecoderConfig();
      input.dispose();
      const d = /** @type {ArrayBufferView} */ (config.description);
      assert.deepEqual(hevcColour(new Uint8Array(d.buffer, d.byteOffset, d.byteLength)), codes[kind], `${what}, ${kind}`);
    }
  }
  const plain = new mb.Input({ source: new mb.BufferSource(readFileSync(stream('none'))), formats: mb.ALL_FORMATS });
  const d = /** @type {ArrayBufferView} */ ((await (await plain.getPrimaryVideoTrack()).getDecoderConfig()).description);
  assert.equal(hevcColour(new Uint8Array(d.buffer, d.byteOffset, d.byteLength)), null, 'no colour description');
  for (const broken of [new Uint8Array(0), new Uint8Array(40), new Uint8Array(d.buffer, d.byteOffset, 30)]) {
    assert.equal(hevcColour(broken), null, 'a record cut short names nothing');
  }
  assert.deepEqual([18, 16, 1, 14, undefined].map(hdrTransfer), ['hlg', 'pq', null, null, null]);
});
