// A stand-in for the ElevenLabs API that speaks its wire format: the speech-to-text
// upload (multipart, WAV 16 kHz mono), the user and subscription records, CORS,
// and error answers shaped like the service's.
import { parseMultipart } from './multipart.js';
import { readWav, speechWhereWords } from './wavcheck.js';

const FIELD_ORDER = /^model_id,file,timestamps_granularity,tag_audio_events(,language_code)?(,keyterms)*(,diarize(,num_speakers)?)?$/;

/**
 * The service's answer for a list of timed words: words with spacing between
 * them and, where given, sound events. Every item names its speaker, as the
 * service does: "speaker_0" unless a word says otherwise (`speaker`), and only
 * when the request asked to tell speakers apart.
 * @param {{text:string,start:number,end:number,type?:string,speaker?:string}[]} words
 * @param {{diarize?: boolean}} [asked]
 */
export function sttAnswer(words, { diarize = false } = {}) {
  const out = [];
  const who = (w) => (diarize && w.speaker) || 'speaker_0';
  words.forEach((w, i) => {
    if (i > 0 && (w.type ?? 'word') === 'word' && (words[i - 1].type ?? 'word') === 'word') {
      out.push({ text: ' ', start: words[i - 1].end, end: w.start, type: 'spacing', speaker_id: who(words[i - 1]), logprob: 0 });
    }
    out.push({ text: w.text, start: w.start, end: w.end, type: w.type ?? 'word', speaker_id: who(w), logprob: -0.12 });
  });
  return {
    language_code: 'deu',
    language_probability: 0.98,
    text: words.filter((w) => (w.type ?? 'word') === 'word').map((w) => w.text).join(' '),
    words: out,
    transcription_id: 'fake-' + Date.now().toString(36),
  };
}

/**
 * How the fake answers a request: that status and body (after `delay` ms when given),
 * or no answer at all (`destroy`: the connection is dropped).
 * @typedef {{status?: number, body?: object|string, delay?: number, destroy?: boolean}} Answer
 */

/**
 * One planned behaviour for an upload: an Answer, or `slow` (read at a crawl, never
 * answer) or `hold` (read all, never answer); `sticky` keeps it for every upload.
 * @typedef {Answer & {slow?: boolean, hold?: boolean, sticky?: boolean}} Step
 */

/** The service's error body. */
export const detail = (status, message) => ({ detail: { status, message } });

/**
 * @param {{key?: string}} [o]  the key the fake accepts
 */
export function scribeFake({ key = 'sk_test_0123456789abcdef' } = {}) {
  const fake = {
    key,
    /** Words the next successful answer reports (the speech of the test video); `speaker` when asked to tell them apart. */
    words: /** @type {{text:string,start:number,end:number,type?:string,speaker?:string}[]} */ ([]),
    /**
     * Behaviours for the coming uploads, first used first; empty means "answer the words".
     * {status, body}: that answer; {delay}: the words after a pause; {slow}: read at a crawl,
     * never answer; {hold}: read all, never answer; {destroy}: drop the connection.
     * {sticky: true} keeps a step for every upload until the plan changes.
     */
    plan: /** @type {Step[]} */ ([]),
    /** Every upload as the fake read it. */
    uploads: /** @type {any[]} */ ([]),
    /** Keys seen by GET /v1/user. */
    userChecks: /** @type {string[]} */ ([]),
    /** Answer of GET /v1/user for the accepted key: {status, body}, or {destroy: true} for no answer. */
    user: /** @type {Answer} */ ({ status: 200, body: { subscription: { tier: 'creator' }, first_name: 'Test' } }),
    /** Answer of GET /v1/user/subscription for the accepted key: {status, body}, after `delay` ms when given. */
    subscription: /** @type {Answer} */ ({ status: 200, body: { tier: 'creator', character_count: 87655, character_limit: 100000 } }),
    subscriptionsAnswered: 0,
    /** Resolves the next time an upload arrives (its first bytes). */
    nextUpload: null,
    handle,
  };
  /** @type {(value?: unknown) => void} */
  let onUpload = () => {};
  fake.nextUpload = () => new Promise((r) => { onUpload = r; });

  function send(res, status, body) {
    res.writeHead(status, { 'content-type': 'application/json', 'access-control-allow-origin': '*' });
    res.end(body === undefined ? '' : typeof body === 'string' ? body : JSON.stringify(body));
  }

  function readBody(req) {
    return new Promise((resolve, reject) => {
      const chunks = [];
      req.on('data', (c) => chunks.push(c));
      req.on('end', () => resolve(Buffer.concat(chunks)));
      req.on('error', reject);
    });
  }

  async function stt(req, res) {
    // A sticky step answers every upload until the plan changes (browsers retry a dropped request).
    // Without a step the upload is answered with the words.
    /** @type {Step} */
    const step = (fake.plan[0]?.sticky ? fake.plan[0] : fake.plan.shift()) ?? {};
    onUpload();
    if (step.slow) { // takes the upload in at a crawl and never answers: the upload stays in flight
      req.on('data', () => { req.pause(); setTimeout(() => req.resume(), 100); });
      return;
    }
    const body = await readBody(req);
    const rec = { key: req.headers['xi-api-key'], fields: [], problems: [] };
    try {
      const parts = parseMultipart(body, req.headers['content-type']);
      rec.fields = parts.map((p) => (p.filename !== undefined
        ? { name: p.name, filename: p.filename, type: p.type, size: p.data.length }
        : { name: p.name, value: p.data.toString('utf8') }));
      const names = parts.map((p) => p.name).join(',');
      if (!FIELD_ORDER.test(names)) rec.problems.push('Feldfolge ' + names);
      const val = (n) => rec.fields.find((f) => f.name === n)?.value;
      if (val('model_id') !== 'scribe_v2') rec.problems.push('model_id ' + val('model_id'));
      if (val('timestamps_granularity') !== 'word') rec.problems.push('timestamps_granularity ' + val('timestamps_granularity'));
      if (val('tag_audio_events') !== 'false') rec.problems.push('tag_audio_events ' + val('tag_audio_events'));
      rec.language = val('language_code');
      rec.keyterms = rec.fields.filter((f) => f.name === 'keyterms').map((f) => f.value);
      rec.diarize = val('diarize');
      rec.numSpeakers = val('num_speakers');
      if (rec.diarize !== undefined && rec.diarize !== 'true') rec.problems.push('diarize ' + rec.diarize);
      if (rec.numSpeakers !== undefined && !(/^\d+$/.test(rec.numSpeakers) && +rec.numSpeakers >= 1 && +rec.numSpeakers <= 32)) {
        rec.problems.push('num_speakers ' + rec.numSpeakers);
      }
      const file = parts.find((p) => p.name === 'file');
      if (file?.filename !== 'ton.wav') rec.problems.push('Dateiname ' + file?.filename);
      if (file?.type !== 'audio/wav') rec.problems.push('Dateityp ' + file?.type);
      if (file) {
        const w = readWav(file.data);
        rec.problems.push(...w.problems);
        rec.seconds = w.seconds;
        rec.bytes = file.data.length;
        rec.samples = w.samples;
        if (!step.status) rec.problems.push(...speechWhereWords(w.samples, fake.words.filter((x) => (x.type ?? 'word') === 'word')));
      }
    } catch (e) {
      rec.problems.push(String(e.message || e));
    }
    fake.uploads.push(rec);
    if (rec.key !== fake.key) return send(res, 401, detail('invalid_api_key', 'Invalid API key'));
    if (step.hold) return; // read everything, answers never
    if (step.destroy) { req.socket.destroy(); return; }
    if (step.status) return send(res, step.status, step.body);
    if (rec.problems.length) {
      return send(res, 422, { detail: rec.problems.map((msg) => ({ loc: ['body'], msg, type: 'value_error' })) });
    }
    setTimeout(() => send(res, 200, sttAnswer(fake.words, { diarize: rec.diarize === 'true' })), step.delay ?? 0);
  }

  /** @param {import('node:http').IncomingMessage} req @param {import('node:http').ServerResponse} res */
  function handle(req, res) {
    if (req.method === 'OPTIONS') {
      res.writeHead(204, {
        'access-control-allow-origin': '*',
        'access-control-allow-methods': 'GET, POST, OPTIONS',
        'access-control-allow-headers': req.headers['access-control-request-headers'] || 'xi-api-key',
        'access-control-max-age': '600',
      });
      return res.end();
    }
    const path = new URL(req.url, 'https://x').pathname;
    if (req.method === 'POST' && path === '/v1/speech-to-text') return void stt(req, res);
    const k = String(req.headers['xi-api-key'] ?? '');
    if (req.method === 'GET' && path === '/v1/user') {
      fake.userChecks.push(k);
      if (k !== fake.key) return send(res, 401, detail('invalid_api_key', 'Invalid API key'));
      if (fake.user.destroy) return void req.socket.destroy();
      return send(res, fake.user.status, fake.user.body);
    }
    if (req.method === 'GET' && path === '/v1/user/subscription') {
      if (k !== fake.key) return send(res, 401, detail('invalid_api_key', 'Invalid API key'));
      return void setTimeout(() => {
        send(res, fake.subscription.status, fake.subscription.body);
        fake.subscriptionsAnswered++;
      }, fake.subscription.delay ?? 0);
    }
    send(res, 404, { detail: 'Not Found' });
  }

  return fake;
}
