// The outside services of the page, faked on one loopback HTTPS listener: the
// browser is told to resolve their real host names to it, so the page's own
// requests (with real upload progress) reach the fakes unchanged.
import { once } from 'node:events';
import https from 'node:https';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, renameSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { scribeFake } from './scribe.js';
import { ratesFake } from './rates.js';

const CACHE = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../.cache/tls');
const SPEECH_HOST = 'api.elevenlabs.io';
const RATES_HOST = 'api.frankfurter.app';

/** A self-signed certificate for both hosts, made once per checkout. */
function certificate() {
  mkdirSync(CACHE, { recursive: true });
  const key = path.join(CACHE, 'fake-key.pem');
  const cert = path.join(CACHE, 'fake-cert.pem');
  if (!existsSync(cert)) {
    const tmp = path.join(CACHE, `.${process.pid}`);
    execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '3650',
      '-keyout', tmp + '-key.pem', '-out', tmp + '-cert.pem', '-subj', '/CN=fake services',
      '-addext', `subjectAltName=DNS:${SPEECH_HOST},DNS:${RATES_HOST}`], { stdio: 'ignore' });
    renameSync(tmp + '-key.pem', key);
    renameSync(tmp + '-cert.pem', cert);
  }
  return { key: readFileSync(key), cert: readFileSync(cert) };
}

/**
 * Starts the fakes.
 * @param {{key?: string, eur?: number}} [o]
 * @returns {Promise<{scribe: ReturnType<typeof scribeFake>, rates: ReturnType<typeof ratesFake>,
 *   args: string[], contextOptions: object, stop: () => Promise<void>}>}
 *   args: Chromium flags that send both hosts to the fakes; contextOptions: for openTool
 *   (the fakes' certificate is self-signed).
 */
export async function startServices(o = {}) {
  const scribe = scribeFake(o);
  const rates = ratesFake(o);
  const server = https.createServer(certificate(), (req, res) => {
    const host = String(req.headers.host ?? '').replace(/:\d+$/, '');
    if (host === RATES_HOST) return rates.handle(req, res);
    return scribe.handle(req, res);
  });
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  const port = /** @type {import('node:net').AddressInfo} */ (server.address()).port;
  return {
    scribe,
    rates,
    args: [`--host-resolver-rules=MAP ${SPEECH_HOST}:443 127.0.0.1:${port}, MAP ${RATES_HOST}:443 127.0.0.1:${port}`],
    contextOptions: { ignoreHTTPSErrors: true },
    stop: () => new Promise((r) => { server.closeAllConnections(); server.close(() => r()); }),
  };
}
