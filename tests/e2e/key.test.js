// The key panel in Chromium against the fake service: entering, checking, storing beside
// other tools' keys, the balance line, and changing the key.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startWorld, TEST_KEY } from './fakes/world.js';
import { detail } from './fakes/scribe.js';

let world;
before(async () => { world = await startWorld(); });
after(() => world?.stop());

const OTHERS = [
  { id: 'a1', p: 'openai', key: 'sk-proj-1', label: 'OpenAI' },
  { id: 'b2', p: 'deepl', key: 'dl-2', label: 'DeepL' },
];
const stored = (page) => page.evaluate(() => JSON.parse(localStorage.getItem('ob-api-keys') ?? 'null'));
const line = (page) => page.$eval('#kMsg', (m) => ({ text: m.textContent, cls: m.className }));

/**
 * Opens the page with only other tools' keys, and resets the fake's user answers.
 * @param {{user?: import('./fakes/scribe.js').Answer, sub?: import('./fakes/scribe.js').Answer}} [answers]
 */
async function entryPage({ user = { status: 200, body: { first_name: 'Test' } }, sub = { status: 500, body: {} } } = {}) {
  world.scribe.user = user;
  world.scribe.subscription = sub;
  world.scribe.userChecks.length = 0;
  return world.open({ key: false, storage: { 'ob-api-keys': JSON.stringify(OTHERS) } });
}

/** Types a key and saves it, then waits for the panel's verdict. */
async function save(page, key, how = 'click') {
  await page.fill('#kIn', key);
  if (how === 'enter') await page.press('#kIn', 'Enter');
  else await page.click('#kSave');
  await page.waitForFunction(() => !/^Prüfe Key/.test(document.getElementById('kMsg')?.textContent ?? ''));
}

test('the entry state offers a hidden key field, a save button and the way to a key', async () => {
  const page = await entryPage();
  const ui = await page.evaluate(() => {
    const i = document.getElementById('kIn');
    const a = /** @type {HTMLAnchorElement} */ (document.querySelector('#keyBox a'));
    return {
      type: i.type, placeholder: i.placeholder, label: i.getAttribute('aria-label'),
      autocomplete: i.autocomplete, spellcheck: i.spellcheck, save: document.getElementById('kSave').textContent,
      link: [a.href, a.target, a.rel.split(' ').sort().join(' '), a.textContent],
      hint: a.parentElement.textContent, msg: document.getElementById('kMsg').className,
    };
  });
  assert.deepEqual(ui, {
    type: 'password', placeholder: 'ElevenLabs API-Key (sk_…)', label: 'ElevenLabs API-Key', autocomplete: 'off',
    spellcheck: false, save: 'Speichern',
    link: ['https://elevenlabs.io/app/settings/api-keys', '_blank', 'noopener noreferrer', 'elevenlabs.io › API Keys'],
    hint: 'Key holen: elevenlabs.io › API Keys · Zugriff auf „Speech to Text“ erlauben. Der Key bleibt nur auf diesem Gerät.',
    msg: 'msg',
  });
  await page.context().close();
});

test('saving: the prefix test, the check, and what gets stored', async () => {
  /** @type {Array<[string, import('./fakes/scribe.js').Answer|undefined, string, 'click'|'enter', [string, string], boolean]>} */
  const cases = [
    // name, fake user answer, typed key, how, line, stored?
    ['wrong prefix', undefined, 'xi_123456789012', 'click', ['Der ElevenLabs-Key beginnt mit „sk_“.', 'msg err'], false],
    ['prefix in the wrong case', undefined, 'SK_123456789012', 'click', ['Der ElevenLabs-Key beginnt mit „sk_“.', 'msg err'], false],
    ['rejected by the service', undefined, 'sk_wrong_key_0000', 'click', ['Dieser Key wird von ElevenLabs abgelehnt. Bitte prüfen.', 'msg err'], false],
    ['verified, pasted with blanks', undefined, `  ${TEST_KEY}\t `, 'enter', ['✓ Key gespeichert und geprüft.', 'msg ok'], true],
    ['check fails on the service side', { status: 500, body: detail('internal_error', 'x') }, TEST_KEY, 'click', ['✓ Key gespeichert.', 'msg ok'], true],
    ['key limited to speech-to-text', { status: 401, body: detail('missing_permissions', 'The API key you used is missing the permission user_read to execute this operation.') }, TEST_KEY, 'click', ['✓ Key gespeichert.', 'msg ok'], true],
    ['no answer', { destroy: true }, TEST_KEY, 'click', ['✓ Key gespeichert.', 'msg ok'], true],
  ];
  for (const [name, user, typed, how, want, kept] of cases) {
    const page = await entryPage(user && { user });
    await save(page, typed, how);
    assert.deepEqual(Object.values(await line(page)), want, name);
    const list = await stored(page);
    if (kept) {
      assert.deepEqual(list.slice(1), OTHERS, `${name}: other tools' keys kept in order`);
      assert.deepEqual([list[0].p, list[0].key, list[0].label], ['elevenlabs', TEST_KEY, 'ElevenLabs'], name);
      assert.match(list[0].id, /^[0-9a-z]+$/, name);
      assert.equal(await page.$eval('.keyok .mk', (m) => m.textContent), 'sk_t…cdef', name);
      assert.equal(await page.$('#kIn'), null, `${name}: connected state`);
    } else {
      assert.deepEqual(list, OTHERS, `${name}: nothing stored`);
      assert.equal(await page.$eval('#kIn', (i) => i.value), typed, `${name}: the entry stays for correction`);
    }
    const checked = world.scribe.userChecks.length > 0;
    assert.equal(checked, !name.includes('prefix'), `${name}: the service is asked only after the prefix test`);
    await page.context().close();
  }
});

test('the connected state shows the masked key and the balance, which replaces the confirmation', async () => {
  const page = await entryPage({ sub: { status: 200, body: { tier: 'creator', character_count: 87655, character_limit: 100000 } } });
  await save(page, TEST_KEY);
  await page.waitForFunction(() => document.getElementById('kMsg').textContent.startsWith('Guthaben'));
  assert.deepEqual(await line(page), { text: 'Guthaben: 12.345 Credits übrig · Tarif creator', cls: 'msg' });
  const row = await page.$eval('.keyok', (r) => r.textContent);
  assert.equal(row, 'ElevenLabs verbundensk_t…cdefÄndern');
  assert.ok(!(await page.content()).includes(TEST_KEY), 'the whole key is nowhere in the page');
  await page.context().close();

  // A stored key draws the connected state at start; a failing balance query leaves the line empty.
  world.scribe.subscription = { status: 401, body: detail('invalid_api_key', 'Invalid API key') };
  const again = await world.open();
  await again.waitForSelector('.keyok');
  await again.waitForTimeout(300);
  assert.deepEqual(await line(again), { text: '', cls: 'msg' });
  await again.context().close();
});

test('"Ändern" asks; yes removes only this tool’s key, no changes nothing', async () => {
  world.scribe.subscription = { status: 500, body: {} };
  const page = await world.open({ storage: { 'ob-api-keys': JSON.stringify([OTHERS[0], { id: 'z', p: 'elevenlabs', key: TEST_KEY, label: 'ElevenLabs' }, OTHERS[1]]) } });
  let asked = '';
  page.once('dialog', (d) => { asked = d.message(); d.dismiss(); });
  await page.click('#kChange');
  assert.equal(asked, 'ElevenLabs-Key entfernen und neu eingeben?');
  assert.ok(await page.$('.keyok'));
  assert.equal((await stored(page)).length, 3);

  page.once('dialog', (d) => d.accept());
  await page.click('#kChange');
  await page.waitForSelector('#kIn');
  assert.deepEqual(await stored(page), OTHERS);
  await page.context().close();
});

test('a balance that arrives after "Ändern" is not written into the new entry panel', async () => {
  world.scribe.subscription = { status: 200, body: { character_count: 0, character_limit: 1000 }, delay: 3000 };
  const answered = world.scribe.subscriptionsAnswered;
  const page = await world.open();
  await page.waitForSelector('.keyok');
  page.once('dialog', (d) => d.accept());
  await page.click('#kChange');
  await page.waitForSelector('#kIn');
  assert.equal(world.scribe.subscriptionsAnswered, answered, 'the balance is still on its way');
  for (const until = Date.now() + 10000; world.scribe.subscriptionsAnswered === answered && Date.now() < until;) {
    await page.waitForTimeout(100);
  }
  await page.waitForTimeout(300); // time for the page to take the answer
  assert.deepEqual(await line(page), { text: '', cls: 'msg' });
  await page.context().close();
});

test('a key that storage refuses to keep still counts until the page closes', async () => {
  world.scribe.subscription = { status: 500, body: {} };
  const page = await entryPage();
  await page.addInitScript(() => {
    Storage.prototype.setItem = () => { throw new DOMException('Speicher voll', 'QuotaExceededError'); };
  });
  await page.reload();
  await save(page, TEST_KEY);
  assert.deepEqual(await line(page), { text: '✓ Key gespeichert und geprüft.', cls: 'msg ok' });
  assert.equal(await page.$eval('.keyok .mk', (m) => m.textContent), 'sk_t…cdef', 'the panel is in the connected state');
  assert.deepEqual(await stored(page), OTHERS, 'storage kept what it had');
  await page.context().close();
});
