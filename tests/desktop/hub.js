// A loopback model hub for the desktop tests, handed to the app as HF_ENDPOINT: it
// passes each file request on to the hub this machine uses (its own HF_ENDPOINT, else
// Hugging Face, whose address the machine's cache answers) and records what it served:
// the path, the range asked for, the status, the bytes and their SHA-256. A file can be
// told to come with other bytes of the same size instead, as a damaged mirror would
// send them. Every upstream request has a time limit; close() ends the server and
// every transfer still under way.
import { createHash } from 'node:crypto';
import { createServer } from 'node:http';
import { once } from 'node:events';

/** The longest a passed-on transfer may take: a cold cache fetches the model first. */
const TRANSFER_MS = 15 * 60_000;

/**
 * @typedef {{path: string, range: string, status: number, bytes: number, sha256: string}} Served
 */

export async function startHub() {
  const upstream = (process.env.HF_ENDPOINT || 'https://huggingface.co').replace(/\/+$/, '');
  /** @type {Served[]} */
  const served = [];
  /** @type {Map<string, (bytes: Buffer) => Buffer>} path → what becomes of its bytes */
  const altered = new Map();
  const transfers = new Set();

  const server = createServer(async (req, res) => {
    const path = decodeURIComponent((req.url || '/').split('?')[0]);
    const range = String(req.headers.range || '');
    const abort = new AbortController();
    transfers.add(abort);
    const limit = setTimeout(() => abort.abort(), TRANSFER_MS);
    const digest = createHash('sha256');
    let bytes = 0;
    let status = 502;
    try {
      if (!/^\/[^/]+\/[^/]+\/resolve\/[^/]+\/.+/.test(path)) {
        status = 404;
        res.writeHead(404).end();
        return;
      }
      const answer = await fetch(upstream + path, { headers: range ? { range } : {}, redirect: 'follow', signal: abort.signal });
      status = answer.status;
      const change = altered.get(path);
      if (change && answer.ok) {
        const body = change(Buffer.from(await answer.arrayBuffer()));
        digest.update(body);
        bytes = body.length;
        res.writeHead(status, { 'content-length': String(body.length) }).end(body);
        return;
      }
      /** @type {Record<string, string>} */
      const headers = {};
      for (const name of ['content-length', 'content-range', 'accept-ranges', 'content-type', 'etag']) {
        const value = answer.headers.get(name);
        if (value) headers[name] = value;
      }
      res.writeHead(status, headers);
      if (answer.body) {
        for await (const chunk of answer.body) {
          digest.update(chunk);
          bytes += chunk.length;
          if (!res.write(chunk)) await once(res, 'drain');
        }
      }
      res.end();
    } catch {
      res.destroy();
    } finally {
      clearTimeout(limit);
      transfers.delete(abort);
      served.push({ path, range, status, bytes, sha256: digest.digest('hex') });
    }
  });
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  const { port } = /** @type {import('node:net').AddressInfo} */ (server.address());

  return {
    /** For the app's HF_ENDPOINT. */
    endpoint: `http://127.0.0.1:${port}`,
    /** Every request answered so far, in order. */
    served,
    /** Requests of a model's repository: "openai/whisper-tiny". @param {string} repo */
    of: (repo) => served.filter((s) => s.path.startsWith(`/${repo}/`)),
    /** The next answers of `path` (e.g. "/openai/whisper-base/resolve/<rev>/config.json") go through `change`. */
    alter: (path, change) => altered.set(path, change),
    async close() {
      for (const t of transfers) t.abort();
      server.closeAllConnections();
      await new Promise((done) => server.close(done));
    },
  };
}
