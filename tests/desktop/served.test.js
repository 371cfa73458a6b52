// The preview's player fed by the shell: a video the user handed over is read by byte
// ranges under a random name, on the app's own scheme and, for WebKit's media player,
// over loopback HTTP; nothing else is found there. The video is named on the app's
// command line, so the shell knows it as it knows a file chosen in its chooser.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { connect } from 'node:net';

import { freshUser, openSession, toolPageLoaded, waitFor } from './shell.js';
import { chooseVideo, invoke } from './tool.js';
import { makeVideo } from '../fixtures/media.js';

/** Frame `n` of a file as RGB at `w` × `h`, as ffmpeg decodes it. */
const frameRgb = (file, n, w, h) => execFileSync('ffmpeg', ['-v', 'error', '-i', file, '-vf', `select=eq(n\\,${n}),scale=${w}:${h}:flags=area`,
  '-frames:v', '1', '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-'], { maxBuffer: 16 << 20, timeout: 60_000 });

/** Mean absolute difference of two pictures of the same size, per channel value. */
function meanDiff(a, b) {
  assert.equal(a.length, b.length, 'the same picture size');
  let sum = 0;
  for (let i = 0; i < a.length; i++) sum += Math.abs(a[i] - b[i]);
  return sum / a.length;
}

/**
 * One raw HTTP/1.1 exchange with the loopback server, as any program on the machine could
 * send it: the status line and the body's length.
 */
function rawGet(port, head) {
  return new Promise((resolve, reject) => {
    const socket = connect(port, '127.0.0.1');
    let got = Buffer.alloc(0);
    socket.setTimeout(10_000, () => { socket.destroy(); reject(new Error('no answer from the loopback server')); });
    socket.on('data', (chunk) => { got = Buffer.concat([got, chunk]); });
    socket.on('end', () => {
      const text = got.toString('latin1');
      const split = text.indexOf('\r\n\r\n');
      resolve({ status: text.slice(0, text.indexOf('\r\n')), body: split < 0 ? 0 : got.length - split - 4 });
    });
    socket.on('error', reject);
    socket.write(head);
  });
}

describe('the player fed by the shell', () => {
  const src = makeVideo({ w: 640, h: 360, dur: 4, fps: 30, tone: true });
  const bytes = readFileSync(src);
  let session;
  let addresses;
  before(async () => {
    session = await openSession(freshUser().env, undefined, [src]);
    await toolPageLoaded(session);
    await chooseVideo(session, src);
    const file = await session.run(`return import('/vexlo-subtitle/state.js').then(({ S }) =>
      ({ name: S.file.name, size: S.file.size, modified: S.file.lastModified }))`);
    addresses = (await invoke(session, 'media_url', { file })).value;
  });
  after(() => session?.close());

  /** A fetch from the page: status, the range and type fields, and the body as Base64. */
  const pageFetch = (url, range) => session.runAsync(`const [url, range, done] = arguments;
    fetch(url, range ? { headers: { Range: range } } : {}).then(async (r) => {
      const body = new Uint8Array(await r.arrayBuffer());
      let bin = '';
      for (const b of body) bin += String.fromCharCode(b);
      done({ status: r.status, range: r.headers.get('content-range'), type: r.headers.get('content-type'), body: btoa(bin) });
    }, (e) => done({ error: String(e) }));`, url, range ?? null);

  it('answers a range request with 206 and exactly those bytes, on the app scheme and for the player', async () => {
    assert.match(addresses.url, /^vexlo:\/\/localhost\/media\/file\/[0-9a-f]{32}$/);
    assert.match(addresses.player, /^http:\/\/127\.0\.0\.1:\d+\/media\/file\/[0-9a-f]{32}$/);
    assert.equal(addresses.url.split('/').pop(), addresses.player.split('/').pop(), 'one name for the file');
    // Ranges as a player asks for them, and a suffix, which a page's fetch may send only to its own origin.
    const ranges = [['bytes=1000-1999', 1000, 2000], [`bytes=${bytes.length - 10}-`, bytes.length - 10, bytes.length]];
    for (const [url, asked] of [[addresses.url, [...ranges, ['bytes=-100', bytes.length - 100, bytes.length]]], [addresses.player, ranges]]) {
      for (const [range, from, to] of asked) {
        const got = await pageFetch(url, range);
        assert.equal(got.status, 206, `${url} ${range}`);
        assert.equal(got.range, `bytes ${from}-${to - 1}/${bytes.length}`, `${url} ${range}`);
        assert.equal(got.type, 'video/mp4', url);
        assert.ok(Buffer.from(got.body, 'base64').equals(bytes.subarray(from, to)), `the bytes of ${range} from ${url}`);
      }
      const whole = await pageFetch(url);
      assert.equal(whole.status, 200);
      assert.ok(Buffer.from(whole.body, 'base64').equals(bytes), 'the whole file without a range');
    }
  });

  it('gives nothing for a guessed name, a path, or a file the user did not hand over', async () => {
    const port = Number(new URL(addresses.player).port);
    const guessed = randomBytes(16).toString('hex');
    for (const base of ['vexlo://localhost', `http://127.0.0.1:${port}`]) {
      for (const path of [`/media/file/${guessed}`, `/media/file/${src}`, `/media/file/..%2F..%2Fetc%2Fpasswd`, '/media/']) {
        const got = await pageFetch(base + path);
        assert.ok(got.status === 404 || got.error, `${base}${path}: ${JSON.stringify(got).slice(0, 200)}`);
        assert.ok(!got.body, `${base}${path} carries no bytes`);
      }
    }
    // The file's own path is no address of it: the app scheme answers it with the start page, as any unknown page.
    const byPath = await pageFetch(`vexlo://localhost${src}`);
    assert.ok(!Buffer.from(byPath.body, 'base64').includes(bytes.subarray(0, 64)), 'the app scheme never serves a path');
    assert.equal((await pageFetch(`http://127.0.0.1:${port}${src}`)).status, 404);
    // A file the page holds that the user never handed to the shell has no address.
    const foreign = await session.runAsync(`const [done] = arguments;
      const file = new File([new Uint8Array(10)], 'other.mp4', { type: 'video/mp4' });
      window.__shellBridge.invoke('media_url', { file: { name: file.name, size: file.size, modified: file.lastModified } })
        .then((value) => done({ value }), (error) => done({ error }));`);
    assert.deepEqual(foreign, { error: 'unbekannte Quelle' });
    // Any program on the machine may reach the port: without the name, or naming another host, it gets nothing.
    const name = addresses.player.split('/').pop();
    for (const head of [`GET /media/file/${guessed} HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n\r\n`,
      `GET /media/file/${name} HTTP/1.1\r\nHost: rebound.example:${port}\r\n\r\n`,
      `GET /etc/passwd HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n\r\n`]) {
      assert.deepEqual(await rawGet(port, head), { status: 'HTTP/1.1 404 Not Found', body: 0 }, head);
    }
    assert.equal((await rawGet(port, `GET /media/file/${name} HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nRange: bytes=0-9\r\n\r\n`)).body, 10,
      'the name itself is read');
  });

  it('plays and seeks the video from the shell\'s address, its picture readable by the stage', async () => {
    assert.equal(await session.run(`return document.getElementById('vid').src`), addresses.player);
    await session.run(`document.getElementById('play').click()`);
    await waitFor(() => session.run(`return document.getElementById('vid').currentTime > 1`), 30_000, 'playback');
    await session.run(`document.getElementById('play').click()`);
    const w = 160, h = 90;
    for (const frame of [30, 105, 15]) {
      const got = await session.runAsync(`const [t, w, h, done] = arguments; const v = document.getElementById('vid');
        v.addEventListener('seeked', () => requestAnimationFrame(() => requestAnimationFrame(() => {
          const c = Object.assign(document.createElement('canvas'), { width: w, height: h });
          const x = c.getContext('2d');
          x.drawImage(v, 0, 0, w, h);
          const px = x.getImageData(0, 0, w, h).data;
          let bin = '';
          for (let i = 0; i < px.length; i += 4) bin += String.fromCharCode(px[i], px[i + 1], px[i + 2]);
          done({ t: v.currentTime, rgb: btoa(bin) });
        })), { once: true });
        v.currentTime = t;`, (frame + 0.5) / 30, w, h);
      assert.ok(Math.abs(got.t - (frame + 0.5) / 30) < 0.01, `at ${got.t}`);
      const shown = Buffer.from(got.rgb, 'base64');
      const there = meanDiff(shown, frameRgb(src, frame, w, h));
      const elsewhere = meanDiff(shown, frameRgb(src, frame === 15 ? 105 : 15, w, h));
      assert.ok(there < elsewhere / 2, `frame ${frame} on show: ${there.toFixed(1)} against ${elsewhere.toFixed(1)} for another frame`);
    }
  });
});
