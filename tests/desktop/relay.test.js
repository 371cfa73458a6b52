// Hub requests through the real shell: a fetch of the tool page goes through the
// adaptation script, the page bridge and the native relay to a loopback HTTPS
// hub. The test build of the app (build/vexlo-subtitle-testhub) has this hub as
// its base address and trusts only the CA made for it in build/testhub.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { createServer } from 'node:https';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';
import { createHash } from 'node:crypto';

import { freshUser, openSession, root, toolPageLoaded } from './shell.js';

const binary = join(root, 'build/vexlo-subtitle-testhub');
const certs = join(root, 'build/testhub');
const PORT = Number(process.env.VEXLO_TESTHUB_PORT || 18443);

// Every byte value, many times over: a body that shows any loss or re-coding.
const BYTES = Buffer.from(Array.from({ length: 3 << 20 }, (_, i) => (i * 7) % 256));

/** The hub: records every request and answers by path. */
function startHub(seen) {
  const hub = createServer({
    key: readFileSync(join(certs, 'server.key')),
    cert: readFileSync(join(certs, 'server.pem')),
  }, (req, res) => {
    let body = '';
    req.setEncoding('utf8');
    req.on('data', (chunk) => { body += chunk; });
    req.on('end', () => {
      seen.push({ method: req.method, url: req.url, headers: req.headers, body });
      if (req.url.startsWith('/api/echo')) {
        res.writeHead(201, { 'content-type': 'application/json', 'x-hub': 'ja' });
        res.end(JSON.stringify({ got: body }));
      } else if (req.url === '/api/bytes') {
        res.writeHead(200, { 'content-type': 'application/octet-stream' });
        res.end(BYTES);
      } else if (req.url === '/.netlify/functions/packed') {
        const packed = gzipSync('gepackt '.repeat(100));
        res.writeHead(200, { 'content-encoding': 'gzip', 'content-length': packed.length, 'content-type': 'text/plain' });
        res.end(packed);
      } else {
        res.writeHead(404, { 'content-type': 'text/plain' });
        res.end('fehlt');
      }
    });
  });
  return new Promise((resolve, reject) => {
    hub.once('error', (e) => reject(new Error(`test hub cannot listen on 127.0.0.1:${PORT}: ${e.message}`)));
    hub.listen(PORT, '127.0.0.1', () => resolve(hub));
  });
}

/** Runs `fetch(url, init)` in the page and reports what the page got. */
function pageFetch(session, url, init) {
  return session.runAsync(`const [url, init, done] = arguments;
    fetch(url, init || undefined).then(async (r) => done({
      status: r.status,
      type: r.headers.get('content-type'),
      coding: r.headers.get('content-encoding'),
      hub: r.headers.get('x-hub'),
      text: await r.text(),
    }), (e) => done({ rejected: String(e) }));`, url, init || null);
}

describe('the relay in the real shell', () => {
  const seen = [];
  let hub;
  let session;
  before(async () => {
    assert.ok(existsSync(binary), `${binary} is missing; build first`);
    hub = await startHub(seen);
    session = await openSession(freshUser().env, binary);
    await toolPageLoaded(session);
  });
  after(async () => {
    await session?.close();
    hub?.close();
  });

  it('carries a page fetch under /api/ to the hub and the answer back to the page', async () => {
    const got = await pageFetch(session, '/api/echo?x=1#teil', {
      method: 'post', body: 'hallo \u00fc', headers: { 'X-Test': 'eins', 'Content-Length': '99' },
    });
    assert.deepEqual(got, { status: 201, type: 'application/json', coding: null, hub: 'ja', text: '{"got":"hallo \u00fc"}' });
    const request = seen.at(-1);
    assert.deepEqual(
      [request.method, request.url, request.headers.host, request.headers['x-test'], request.headers['content-length']],
      ['POST', '/api/echo?x=1', `127.0.0.1:${PORT}`, 'eins', String(Buffer.byteLength('hallo \u00fc'))],
    );
  });

  it('hands back unpacked gzip bodies and error statuses as responses', async () => {
    assert.deepEqual(await pageFetch(session, '/.netlify/functions/packed'), {
      status: 200, type: 'text/plain', coding: null, hub: null, text: 'gepackt '.repeat(100),
    });
    assert.deepEqual(await pageFetch(session, '/api/gibt-es-nicht'), {
      status: 404, type: 'text/plain', coding: null, hub: null, text: 'fehlt',
    });
  });

  it('brings a binary body of several MiB to the page byte for byte', async () => {
    const got = await session.runAsync(`const done = arguments[0];
      fetch('/api/bytes').then((r) => r.arrayBuffer()).then(async (body) => done({
        size: body.byteLength,
        sha256: [...new Uint8Array(await crypto.subtle.digest('SHA-256', body))]
          .map((b) => b.toString(16).padStart(2, '0')).join(''),
      }), (e) => done({ rejected: String(e) }));`);
    assert.deepEqual(got, { size: BYTES.length, sha256: createHash('sha256').update(BYTES).digest('hex') });
  });

  it('refuses addresses off the hub with "nicht erlaubt" and sends nothing', async () => {
    const before = seen.length;
    const answers = await session.runAsync(`const [port, done] = arguments;
      const base = 'https://127.0.0.1:' + port;
      const urls = [base, 'http://127.0.0.1:' + port + '/api/echo', base + '0/api/echo', 'https://localhost:' + port + '/api/echo'];
      Promise.all(urls.map((url) => window.__shellBridge.invoke('qb_fetch', { url, method: 'GET' })
        .then(() => 'erlaubt', (e) => e))).then(done);`, PORT);
    assert.deepEqual(answers, ['nicht erlaubt', 'nicht erlaubt', 'nicht erlaubt', 'nicht erlaubt']);
    assert.equal(seen.length, before);
  });
});
