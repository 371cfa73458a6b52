import { test } from 'node:test';
import assert from 'node:assert/strict';
import { memStore } from './fakeStore.js';
import { wav, gainFor } from '../../web/vexlo-subtitle/speech/wav.js';
import { soundSpool } from '../../web/vexlo-subtitle/speech/sound.js';
import { keyStore, mask } from '../../web/vexlo-subtitle/speech/keys.js';
import { splitTerms, langCode } from '../../web/vexlo-subtitle/speech/settings.js';
import { fromScribe, rejection } from '../../web/vexlo-subtitle/speech/scribe.js';
import { failText, sendProgress, waitProgress, doneText } from '../../web/vexlo-subtitle/speech/outcome.js';
import { balanceText } from '../../web/vexlo-subtitle/speech/keyPanel.js';
import { downmix, mixer, unreadable } from '../../web/vexlo-subtitle/speech/audio.js';
import { buildCues } from '../../web/vexlo-subtitle/engine/cues.js';

/** The WAV bytes of a sample list, spooled in parts of `part` samples. */
async function wavBytes(samples, part) {
  const spool = soundSpool(part);
  spool.add(Float32Array.from(samples));
  return new Uint8Array(await (await wav(spool.done())).arrayBuffer());
}

const samplesOf = (bytes) => {
  const v = new DataView(bytes.buffer, bytes.byteOffset);
  return Array.from({ length: (bytes.length - 44) / 2 }, (_, i) => v.getInt16(44 + 2 * i, true));
};

test('the WAV header describes 16 kHz mono 16-bit PCM and its exact sizes', async () => {
  for (const n of [0, 1, 3, 16000]) {
    const b = await wavBytes(new Float32Array(n));
    const v = new DataView(b.buffer);
    const text = (at) => String.fromCharCode(...b.subarray(at, at + 4));
    assert.equal(b.length, 44 + 2 * n, `size for n=${n}`);
    assert.deepEqual(
      [text(0), v.getUint32(4, true), text(8), text(12), v.getUint32(16, true), v.getUint16(20, true),
        v.getUint16(22, true), v.getUint32(24, true), v.getUint32(28, true), v.getUint16(32, true),
        v.getUint16(34, true), text(36), v.getUint32(40, true)],
      ['RIFF', 36 + 2 * n, 'WAVE', 'fmt ', 16, 1, 1, 16000, 32000, 2, 16, 'data', 2 * n],
      `header for n=${n}`,
    );
  }
});

test('the blob is audio/wav; the sound’s parts join seamlessly, with one gain for all of them', async () => {
  const spool = soundSpool();
  spool.add(Float32Array.from([0.5, -0.5, 1, -1]));
  const blob = await wav(spool.done());
  assert.equal(blob.type, 'audio/wav');
  assert.deepEqual(samplesOf(new Uint8Array(await blob.arrayBuffer())), [16383, -16384, 32767, -32768]);

  // Quiet sound whose peak sits in the last part: every part gets the gain of 3.
  const quiet = Array.from({ length: 11 }, (_, i) => (i === 10 ? 0.3 : 0.1 * (i % 2 ? -1 : 1)));
  for (const part of [1, 3, 4, 11, 64]) {
    assert.deepEqual(samplesOf(await wavBytes(quiet, part)), samplesOf(await wavBytes(quiet)), `parts of ${part}`);
  }
  assert.equal(samplesOf(await wavBytes(quiet, 3))[0], Math.trunc(Math.fround(0.1) * 3 * 32767));
});

test('quiet sound is raised to a 0.9 peak by at most 4×; silence and loud sound keep their level', async () => {
  const cases = [
    // peak → gain
    [0, 1], [0.1, 4], [0.2, 4], [0.225, 4], [0.3, 3], [0.45, 2], [0.4999, 0.9 / 0.4999], [0.5, 1], [0.8, 1], [1.5, 1],
  ];
  for (const [peak, g] of cases) assert.ok(Math.abs(gainFor(peak) - g) < 1e-12, `peak ${peak}: ${gainFor(peak)}`);
  // The stored peak after the gain, as the service will hear it.
  const stored = async (peak) => Math.max(...samplesOf(await wavBytes([peak, -peak / 2, 0])));
  assert.equal(await stored(0.2), Math.trunc(Math.fround(0.2) * 4 * 32767), 'peak 0.2 → 0.8');
  assert.ok(Math.abs(await stored(0.3) - 0.9 * 32767) <= 1, 'peak 0.3 → 0.9');
  assert.equal(await stored(0.5), 16383, 'peak 0.5 keeps its level');
  assert.deepEqual(samplesOf(await wavBytes(new Float32Array(5))), [0, 0, 0, 0, 0], 'silence stays silent');
});

test('samples are clamped, scaled asymmetrically and truncated toward zero', async () => {
  const cases = [
    [1, 32767], [-1, -32768], [0.5, 16383], [-0.5, -16384], [0, 0],
    [1.7, 32767], [-3, -32768], // clamped first
    [0.99999, 32766], [-0.99999, -32767], // truncation, not rounding
    [0.00001, 0], [-0.00001, 0], [0.75, 24575], [-0.75, -24576],
  ];
  // A full-scale sample in every list keeps the gain at 1, so only the conversion shows.
  const input = Float32Array.from([1, ...cases.map(([x]) => x)]);
  const out = samplesOf(await wavBytes(input)).slice(1);
  cases.forEach(([x, want], i) => assert.equal(out[i], want, `sample ${x}`));
});

test('stereo sound is averaged into one channel; mono is copied', () => {
  const buf = (chs) => ({ numberOfChannels: chs.length, length: chs[0].length, getChannelData: (c) => Float32Array.from(chs[c]) });
  assert.deepEqual(Array.from(downmix(buf([[0.5, -1, 0.25], [0.25, 1, -0.75]]))), [0.375, 0, -0.25]);
  const mono = [0.1, 0.2];
  assert.deepEqual(Array.from(downmix(buf([mono]))), Array.from(Float32Array.from(mono)));
});

test('5.1 and 7.1 mix down as ITU-R BS.775 has it: centre speech at full level, no LFE', () => {
  // Decoded sound as the engine's whole-file decoding gives it, and as WebCodecs hands pieces over.
  const buffer = (chs) => ({ numberOfChannels: chs.length, length: chs[0].length, getChannelData: (c) => chs[c] });
  const piece = (chs) => ({
    numberOfChannels: chs.length, numberOfFrames: chs[0].length,
    copyTo: (to, { planeIndex }) => to.set(chs[planeIndex]),
  });
  const level = 0.8;
  const cases = [
    // channels, the channel that sounds → the level in the mix
    [6, 2, level], // centre: dialogue
    [6, 0, level * Math.SQRT1_2], [6, 1, level * Math.SQRT1_2], // front left, right
    [6, 3, 0], // LFE
    [6, 4, level / 2], [6, 5, level / 2], // surrounds
    [8, 2, level], [8, 3, 0], [8, 7, level / 2],
    [2, 0, level / 2], [3, 2, level / 3], [4, 3, level / 4], // other layouts are averaged
  ];
  for (const [k, sounding, want] of cases) {
    const chs = Array.from({ length: k }, (_, c) => new Float32Array(4).fill(c === sounding ? level : 0));
    /** @type {Array<[string, Float32Array]>} */
    const ways = [['whole', downmix(buffer(chs))], ['pieces', mixer()(piece(chs))]];
    for (const [way, mono] of ways) {
      for (const v of mono) assert.ok(Math.abs(v - want) < 1e-6, `${k} channels, channel ${sounding} (${way}): ${v}, want ${want}`);
    }
  }
});

test('key terms: split at commas, semicolons and line breaks; short pieces of at most 5 words; first 100', () => {
  /** @type {Array<[string, string[]]>} */
  const cases = [
    ['Musterkunde, , Bielefeld; zwei Wörter', ['Musterkunde', 'Bielefeld', 'zwei Wörter']],
    ['a\nb\r\nc;d', ['a', 'b', 'c', 'd']],
    ['  Vexlo  ,Vexlo', ['Vexlo', 'Vexlo']], // duplicates stay
    ['x'.repeat(49) + ',' + 'y'.repeat(50), ['x'.repeat(49)]], // 50 characters are too long
    ['eins zwei drei vier fünf, eins zwei drei vier fünf sechs', ['eins zwei drei vier fünf']],
    ['', []], [undefined, []], [' ;,\n', []],
  ];
  for (const [text, want] of cases) assert.deepEqual(splitTerms(text), want, JSON.stringify(text));
  const many = Array.from({ length: 130 }, (_, i) => 't' + i);
  assert.deepEqual(splitTerms(many.join(',')), many.slice(0, 100));
  assert.deepEqual(splitTerms(['', 'lang '.repeat(12), ...many].join(',')), many.slice(0, 100), 'invalid pieces do not count');
});

test('language codes; automatic recognition sends none', () => {
  const cases = [['german', 'de'], ['english', 'en'], ['albanian', 'sq'], ['russian', 'ru'], ['', undefined], ['toString', undefined]];
  for (const [v, want] of cases) assert.equal(langCode(v), want, v);
});

test('a key is shown masked, never whole', () => {
  const cases = [
    ['sk_12345678', 'sk_1…5678'], ['sk_abcdefghijklmnop', 'sk_a…mnop'],
    ['sk_1234567', '••••'], ['', '••••'], [undefined, '••••'],
  ];
  for (const [k, want] of cases) assert.equal(mask(k), want, String(k));
});

test('the key store keeps other providers’ records, in order, behind the one ElevenLabs record', () => {
  const other1 = { id: 'a', p: 'openai', key: 'o-1', label: 'OpenAI' };
  const other2 = { id: 'b', p: 'deepl', key: 'd-1', label: 'DeepL', extra: [1, 2] };
  const old = (k) => ({ id: 'c', p: 'elevenlabs', key: k, label: 'ElevenLabs' });
  const store = memStore({ 'ob-api-keys': JSON.stringify([other1, old('sk_old1'), other2, old('sk_old2')]) });
  const ks = keyStore(() => store, () => 1700000000000);
  assert.equal(ks.el().key, 'sk_old1', 'the first ElevenLabs record counts');

  ks.set('  sk_new_key \n');
  const saved = JSON.parse(store.map.get('ob-api-keys'));
  assert.deepEqual(saved, [{ id: (1700000000000).toString(36), p: 'elevenlabs', key: 'sk_new_key', label: 'ElevenLabs' }, other1, other2]);
  assert.deepEqual(Object.keys(saved[0]), ['id', 'p', 'key', 'label'], 'member order');
  assert.equal(ks.el().key, 'sk_new_key');

  ks.del();
  assert.deepEqual(JSON.parse(store.map.get('ob-api-keys')), [other1, other2]);
  assert.equal(ks.el(), undefined);
});

test('a missing, unreadable or failing store reads as an empty list', () => {
  const cases = [memStore(), memStore({ 'ob-api-keys': '{not json' }), memStore({ 'ob-api-keys': '{"p":"elevenlabs"}' }), memStore({}, true)];
  for (const st of cases) {
    const ks = keyStore(() => st);
    assert.deepEqual(ks.all(), []);
    assert.equal(ks.el(), undefined);
    assert.doesNotThrow(() => ks.set('sk_x'));
  }
  assert.deepEqual(keyStore(() => { throw new Error('no storage'); }).all(), []);
  assert.deepEqual(keyStore(() => null).all(), []);
});

test('a key the store refuses to keep works until the page closes', () => {
  const other = { id: 'a', p: 'openai', key: 'o-1', label: 'OpenAI' };
  const full = memStore({ 'ob-api-keys': JSON.stringify([other]) });
  full.setItem = () => { throw new DOMException('quota', 'QuotaExceededError'); };
  /** @type {Array<[string, () => object|null, object[]]>} */
  const cases = [
    ['blocked', () => memStore({}, true), []],
    ['full', () => full, [other]],
    ['missing', () => null, []],
    ['unreachable', () => { throw new Error('no storage'); }, []],
  ];
  for (const [name, getStore, kept] of cases) {
    const ks = keyStore(getStore);
    ks.set(' sk_nur_im_speicher ');
    assert.equal(ks.el()?.key, 'sk_nur_im_speicher', name);
    assert.deepEqual(ks.all().slice(1), kept, `${name}: other tools' records stay`);
    ks.del();
    assert.equal(ks.el(), undefined, name);
    assert.deepEqual(ks.all(), kept, name);
  }
  // once the store takes a list again, it is the store's list that counts
  const flaky = memStore();
  const real = flaky.setItem;
  flaky.setItem = () => { throw new Error('full'); };
  const ks = keyStore(() => flaky);
  ks.set('sk_erst');
  flaky.setItem = real;
  ks.set('sk_dann');
  assert.equal(JSON.parse(flaky.map.get('ob-api-keys'))[0].key, 'sk_dann');
  assert.equal(keyStore(() => flaky).el().key, 'sk_dann');
});

test('the service answer becomes timed words: words only, trimmed, at least 60 ms long, in order', () => {
  const res = {
    words: [
      { text: ' Hallo ', start: 1.0, end: 1.02, type: 'word', speaker_id: 'speaker_0', logprob: -0.1 },
      { text: ' ', start: 1.02, end: 1.1, type: 'spacing' },
      { text: '(lacht)', start: 1.1, end: 1.5, type: 'audio_event' },
      { text: '   ', start: 1.5, end: 1.6, type: 'word' },
      { text: 'Welt.', start: 1.6, end: 2.0, type: 'word' },
      { text: 'früher', start: 0.5, end: 0.7, type: 'word' }, // the service's order is kept
      { text: 'x', start: 3, end: 3, type: 'punctuation' },
    ],
  };
  assert.deepEqual(fromScribe(res), [
    { w: 'Hallo', s: 1.0, e: 1.06 }, { w: 'Welt.', s: 1.6, e: 2.0 }, { w: 'früher', s: 0.5, e: 0.7 },
  ]);
  for (const empty of [{}, null, { words: null }, { text: 'no words' }]) assert.deepEqual(fromScribe(empty), []);
  assert.deepEqual(fromScribe({ words: [{ text: 'a', start: '2.5', end: '2.5', type: 'word' }] }), [{ w: 'a', s: 2.5, e: 2.56 }]);
});

test('words without a start or an end are timed from their neighbours and keep their text in the cues', () => {
  const w = (text, start, end) => ({ type: 'word', text, start, end });
  const cases = [
    // [answer words, expected timed words as "w s-e"]
    [[w('a', 1, 1.2), w('b', 1.3, undefined), w('c', 2, 2.4)], ['a 1-1.2', 'b 1.3-2', 'c 2-2.4']],
    [[w('a', 1, 1.2), w('b', undefined, 1.8), w('c', 2, 2.4)], ['a 1-1.2', 'b 1.2-1.8', 'c 2-2.4']],
    [[w('a', 1, 1.2), w('b', null, null), w('c', 2, 2.4)], ['a 1-1.2', 'b 1.2-2', 'c 2-2.4']],
    // a run without times: each starts where the one before ends, ends at the next known time
    [[w('a', 1, 1.2), w('b'), w('c', undefined, 3.5), w('d', 4, 'kaputt')], ['a 1-1.2', 'b 1.2-3.5', 'c 3.5-3.56', 'd 4-4.06']],
    // at the very start: just before the next word, never before 0
    [[w('a'), w('b', 2, 2.5)], ['a 1.94-2', 'b 2-2.5']],
    [[w('a', '', ''), w('b', 0.02, 0.5)], ['a 0-0.06', 'b 0.02-0.5']],
    [[w('allein')], ['allein 0-0.06']],
    // the end of the last word: at least 0.06 s after its start
    [[w('a', 1, 1.2), w('b', 1.5, undefined)], ['a 1-1.2', 'b 1.5-1.56']],
  ];
  const show = (ws) => ws.map((x) => `${x.w} ${+x.s.toFixed(3)}-${+x.e.toFixed(3)}`);
  for (const [list, want] of cases) {
    const timed = fromScribe({ words: list });
    assert.deepEqual(show(timed), want, JSON.stringify(list));
    const cues = buildCues(timed, 'normal');
    assert.equal(cues.map((c) => c.t).join(' '), want.map((x) => x.split(' ')[0]).join(' '), 'no text is lost');
    assert.ok(cues.every((c) => Number.isFinite(c.s) && Number.isFinite(c.e)));
  }
});

test('error answers become rejection records with the most telling text', () => {
  /** @type {Array<[number, unknown, object]>} */
  const cases = [
    [401, { detail: { status: 'invalid_api_key', message: 'Invalid API key' } }, { status: 401, msg: 'Invalid API key', code: 'invalid_api_key' }],
    [401, { detail: { status: 'quota_exceeded', message: 'This request exceeds your quota.' } }, { status: 401, msg: 'This request exceeds your quota.', code: 'quota_exceeded' }],
    [400, { detail: { status: 'only_status' } }, { status: 400, msg: 'only_status', code: 'only_status' }],
    [500, { detail: 'Interner Fehler' }, { status: 500, msg: 'Interner Fehler' }],
    [422, { detail: [{ loc: ['body', 'file'], msg: 'field required', type: 'value_error.missing' }] }, { status: 422, msg: 'Fehler 422' }],
    [503, undefined, { status: 503, msg: 'Fehler 503' }],
    [200, undefined, { status: 200, msg: 'Fehler 200' }],
    [404, { message: 'not detail' }, { status: 404, msg: 'Fehler 404' }],
  ];
  for (const [status, body, want] of cases) assert.deepEqual(rejection(status, body), want, JSON.stringify(body));
});

test('a failed run maps to one status line, first match wins', () => {
  const KEY = 'ElevenLabs lehnt den Key ab. Bitte links „Ändern“ und den Key neu eingeben (Zugriff auf Speech to Text erlauben).';
  const CREDIT = 'Dein ElevenLabs-Guthaben reicht nicht. Bitte bei ElevenLabs aufladen.';
  const decodeErr = new DOMException('Unable to decode audio data', 'EncodingError');
  const cases = [
    [{ status: -1, msg: 'Abgebrochen.' }, 'Abgebrochen. Es wurde nichts berechnet.', ''],
    [{ status: 401, msg: 'Invalid API key', code: 'invalid_api_key' }, KEY, 'err'],
    [{ status: 401, msg: 'You have run out of tokens.', code: 'quota_exceeded' }, CREDIT, 'err'], // quota before key
    [{ status: 401, msg: 'Quota exceeded' }, CREDIT, 'err'],
    [{ status: 402, msg: 'Payment required' }, CREDIT, 'err'],
    [{ status: 400, msg: 'Not enough CREDITS' }, CREDIT, 'err'],
    [{ status: 500, msg: 'Fehler 500' }, 'Erkennung fehlgeschlagen: Fehler 500', 'err'],
    [{ status: 0, msg: 'Keine Verbindung zu ElevenLabs. Bitte Internet prüfen.' }, 'Erkennung fehlgeschlagen: Keine Verbindung zu ElevenLabs. Bitte Internet prüfen.', 'err'],
    [decodeErr, 'Erkennung fehlgeschlagen: Unable to decode audio data', 'err'],
    [new TypeError('x is undefined'), 'Erkennung fehlgeschlagen: x is undefined', 'err'],
    ['plain text', 'Erkennung fehlgeschlagen: plain text', 'err'],
    [unreadable('ac3'), 'Erkennung fehlgeschlagen: Der Ton dieses Videos (AC-3) kann hier nicht gelesen werden. Bitte das Video mit AAC-Ton speichern und noch einmal wählen.', 'err'],
    [unreadable('pcm-s24be'), 'Erkennung fehlgeschlagen: Der Ton dieses Videos (PCM) kann hier nicht gelesen werden. Bitte das Video mit AAC-Ton speichern und noch einmal wählen.', 'err'],
    [unreadable('aac'), 'Erkennung fehlgeschlagen: Der Ton dieses Videos kann nicht gelesen werden; vielleicht ist die Datei beschädigt. Bitte das Video als MP4 mit AAC-Ton neu speichern und noch einmal wählen.', 'err'],
    [unreadable(null), 'Erkennung fehlgeschlagen: Der Ton dieses Videos kann nicht gelesen werden; vielleicht ist die Datei beschädigt. Bitte das Video als MP4 mit AAC-Ton neu speichern und noch einmal wählen.', 'err'],
  ];
  for (const [err, text, kind] of cases) assert.deepEqual(failText(err), [text, kind], JSON.stringify(err) ?? String(err));
  // WebKit rejects a failed decoding with nothing but null: never a "null" or "undefined" for the user.
  for (const err of [null, undefined, '', ' ', {}, new Error(''), { msg: null }, { message: undefined }]) {
    assert.deepEqual(failText(err), ['Erkennung fehlgeschlagen: Unbekannter Fehler. Bitte noch einmal versuchen.', 'err'], String(err));
  }
});

test('progress: 3–40 % while sending, then paced towards at most 96.26 %', () => {
  assert.deepEqual(sendProgress(0), [3, 'Ton wird gesendet · 0 %']);
  assert.deepEqual(sendProgress(0.5), [21.5, 'Ton wird gesendet · 50 %']);
  assert.deepEqual(sendProgress(1), [40, 'Ton wird gesendet · 100 %']);
  const cases = [
    // waited s, duration s → percent
    [0, 100, 40], [4, 100, 69], [8, 100, 40 + 58 * 0.97], [60, 100, 40 + 58 * 0.97],
    [12, 600, 69], [24, 600, 40 + 58 * 0.97], [4, NaN, 69], [6, 3600, 40 + 58 * (6 / 144)],
  ];
  for (const [w, d, want] of cases) assert.ok(Math.abs(waitProgress(w, d) - want) < 1e-9, `${w}s of ${d}s: ${waitProgress(w, d)}`);
  assert.ok(Math.abs(waitProgress(1e9, 1) - 96.26) < 1e-9);
});

test('the success line names the cues, the time, with a script the share placed, the places replaced and the hints left', () => {
  assert.equal(doneText(12, '0:07', null, 0, 0), '12 Untertitel erstellt in 0:07 · 0 Hinweise. Text anklicken zum Korrigieren.');
  assert.equal(doneText(3, '1:02', 87, 0, 1), '3 Untertitel erstellt in 1:02 · 87 % deines Textes sicher zugeordnet · 1 Hinweis. Text anklicken zum Korrigieren.');
  assert.equal(doneText(3, '1:02', 0, 0, 2), '3 Untertitel erstellt in 1:02 · 0 % deines Textes sicher zugeordnet · 2 Hinweise. Text anklicken zum Korrigieren.');
  assert.equal(doneText(3, '0:05', null, 1, 0), '3 Untertitel erstellt in 0:05 · 1 Stelle ersetzt · 0 Hinweise. Text anklicken zum Korrigieren.');
  assert.equal(doneText(3, '0:05', 90, 4, 3), '3 Untertitel erstellt in 0:05 · 90 % deines Textes sicher zugeordnet · 4 Stellen ersetzt · 3 Hinweise. Text anklicken zum Korrigieren.');
});

test('the balance line counts remaining credits in German digits', () => {
  const cases = [
    [{ character_limit: 100000, character_count: 87655, tier: 'creator' }, 'Guthaben: 12.345 Credits übrig · Tarif creator'],
    [{ character_limit: 12345 }, 'Guthaben: 12.345 Credits übrig'],
    [{ character_limit: 10, character_count: 50, tier: '' }, 'Guthaben: 0 Credits übrig'],
    [{ character_limit: 1234567, character_count: 0, tier: 'pro' }, 'Guthaben: 1.234.567 Credits übrig · Tarif pro'],
    [{ character_limit: '1000' }, null], [{ tier: 'free' }, null], [null, null], [{ character_limit: Infinity }, null],
  ];
  for (const [sub, want] of cases) assert.equal(balanceText(sub), want, JSON.stringify(sub));
});
