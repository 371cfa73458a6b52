// The desktop adaptation script in a real Chromium: links and new windows to the
// system browser, hub requests through the relay, the desktop look and texts,
// on the tool page and on small documents made for one rule each.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { sharedBrowser, adaptScript, TEST_QB } from './harness.js';

const SITE = 'https://www.orbikon.de/';

const env = sharedBrowser();

const openToolPage = env.open;

/**
 * Opens `html` as a document of the app origin, with the adaptation script and
 * the recording bridge injected as for the tool page.
 */
async function openDoc(t, html, opts = {}) {
  // Start on a small static file of the app origin rather than the tool page: quicker.
  const page = await openToolPage(t, { ...opts, path: '/assets/benzin-LICENSE.txt' });
  if (opts.twice) await page.addInitScript(adaptScript());
  await page.route(`${env.origin}/adapt-test/**`, (route) =>
    route.fulfill({ contentType: 'text/html; charset=utf-8', body: `<!doctype html><meta charset="utf-8">${html}` }));
  await page.goto(`${env.origin}/adapt-test/doc.html`);
  return page;
}

const calls = (page, cmd) =>
  page.evaluate((c) => window.__bridgeCalls.filter((x) => x.cmd === c).map((x) => x.args), cmd);

const b64 = (text) => Buffer.from(text).toString('base64');

// Every click on a link is recorded with whether something before had prevented it,
// and then stopped, so that no test document leaves its page.
const CLICK_RECORDER = `<script>
  window.__clicks = [];
  addEventListener('click', (e) => {
    const a = e.target.closest('a');
    if (!a) return;
    __clicks.push({ id: a.id, prevented: e.defaultPrevented });
    e.preventDefault();
  });
</script>`;

test('links: external http(s) links go to the system browser, everything else is left to the page', async (t) => {
  /** @type {Array<[string, string, boolean, string|null]>} */
  const links = [
    // id, href, download, opened address (null: not intercepted)
    ['ext', 'https://example.org/x?a=1#f', false, 'https://example.org/x?a=1#f'],
    ['plain', 'http://example.org/p', false, 'http://example.org/p'],
    ['extdl', 'https://example.org/file.bin', true, null],
    ['local', '/vexlo-subtitle/index.html', false, null],
    ['relative', 'other.html', false, null],
    ['lh', 'http://localhost:9/x', false, null],
    ['sub', 'https://app.localhost/x', false, null],
    ['mail', 'mailto:hallo@example.org', false, null],
    ['tel', 'tel:+49301234', false, null],
  ];
  const html = links.map(([id, href, dl]) => `<p><a id="${id}" href="${href}"${dl ? ' download' : ''}>${id}</a></p>`).join('')
    + '<p><a id="nested" href="https://example.org/n"><span><b id="inner">tief</b></span></a></p>'
    + '<p><a id="noref">ohne Adresse</a></p>' + CLICK_RECORDER;
  const page = await openDoc(t, html);

  for (const [id, , , opened] of links) {
    await page.evaluate(() => { window.__bridgeCalls.length = 0; window.__clicks.length = 0; });
    await page.click(`#${id}`);
    assert.deepEqual(await calls(page, 'open_external'), opened ? [{ url: opened }] : [], id);
    assert.deepEqual(await page.evaluate(() => window.__clicks), [{ id, prevented: Boolean(opened) }], id);
  }
  await page.evaluate(() => { window.__bridgeCalls.length = 0; });
  await page.click('#inner');
  await page.click('#noref');
  assert.deepEqual(await calls(page, 'open_external'), [{ url: 'https://example.org/n' }]);
  assert.equal(page.url(), `${env.origin}/adapt-test/doc.html`);
});

test('window.open: external addresses go to the system browser and return null, others open as before', async (t) => {
  const page = await openDoc(t, '<p>leer</p>');
  /** @type {Array<[string, boolean]>} */
  const cases = [
    // address, opened externally
    ['https://example.org/w', true],
    ['http://example.org:8080/w?q=1', true],
    ['/adapt-test/popup.html', false],
    ['http://app.localhost:1/', false],
  ];
  for (const [url, external] of cases) {
    await page.evaluate(() => { window.__bridgeCalls.length = 0; });
    const returned = await page.evaluate((u) => {
      const w = window.open(u, '_blank');
      const kind = w === null ? 'null' : typeof w;
      w?.close();
      return kind;
    }, url);
    assert.equal(returned, external ? 'null' : 'object', url);
    assert.deepEqual(await calls(page, 'open_external'), external ? [{ url: new URL(url).href }] : [], url);
  }
});

/** A test bridge whose relay answers from a table keyed by the path after QB. */
function relayBridge(answers) {
  return (cmd, args) => {
    if (cmd !== 'qb_fetch') return null;
    const answer = answers[new URL(args.url).pathname.replace(new URL(TEST_QB).pathname, '')];
    if (typeof answer === 'string') throw answer;
    return answer || { status: 200, headers: { 'content-type': 'text/plain' }, body: b64('ok') };
  };
}

test('fetch: same-origin /api/ and /.netlify/ requests are relayed to QB with method, body and headers', async (t) => {
  const page = await openDoc(t, '<p>leer</p>', { bridge: relayBridge({}) });
  /** @type {Array<{call: [string, {method?: string, body?: string, headers?: HeadersInit}?], sent: object}>} */
  const cases = [
    {
      call: ['/api/x?y=1#frag', { method: 'post', body: '{"a":"\u00fc"}', headers: { 'X-One': '1', 'Content-Type': 'application/json' } }],
      sent: { url: `${TEST_QB}/api/x?y=1`, method: 'POST', body: '{"a":"\u00fc"}', headers: { 'content-type': 'application/json', 'x-one': '1' } },
    },
    {
      call: ['ORIGIN/.netlify/functions/f'],
      sent: { url: `${TEST_QB}/.netlify/functions/f`, method: 'GET', body: null, headers: {} },
    },
    {
      call: ['/api/h', { method: 'delete', headers: [['X-Twice', 'a'], ['x-twice', 'b']] }],
      sent: { url: `${TEST_QB}/api/h`, method: 'DELETE', body: null, headers: { 'x-twice': 'a, b' } },
    },
    {
      call: ['/api/blob', { method: 'PUT', body: 'BLOB' }],
      sent: { url: `${TEST_QB}/api/blob`, method: 'PUT', body: null, headers: {} },
    },
    {
      call: ['REQUEST/api/r'],
      sent: { url: `${TEST_QB}/api/r`, method: 'PATCH', body: null, headers: {} },
    },
    {
      call: ['URL/api/u?z=2'],
      sent: { url: `${TEST_QB}/api/u?z=2`, method: 'GET', body: null, headers: {} },
    },
  ];
  for (const { call, sent } of cases) {
    await page.evaluate(() => { window.__bridgeCalls.length = 0; });
    const text = await page.evaluate(async ({ input, init }) => {
      // Forms the page may pass: a plain path, an absolute address, a Request, a URL, a Blob body.
      const address = input.replace('ORIGIN', location.origin);
      /** @type {string|Request|URL} */
      let arg = address;
      if (address.startsWith('REQUEST')) {
        arg = new Request(address.slice(7), { method: 'PATCH', body: 'inner', headers: { 'X-Req': '1' } });
      } else if (address.startsWith('URL')) {
        arg = new URL(address.slice(3), location.href);
      }
      const opts = init && init.body === 'BLOB' ? { ...init, body: new Blob(['b']) } : init;
      return (await fetch(arg, opts)).text();
    }, { input: call[0], init: call[1] });
    assert.equal(text, 'ok');
    assert.deepEqual(await calls(page, 'qb_fetch'), [sent], call[0]);
  }
});

test('fetch: the relay answer becomes the response, a refusal the rejection; other requests stay native', async (t) => {
  const bytes = Buffer.from(Array.from({ length: 256 }, (_, i) => i));
  const page = await openDoc(t, '<p>leer</p>', {
    bridge: relayBridge({
      '/api/missing': { status: 404, headers: { 'x-euro': '5 \u20ac', 'x-hub': 'ja', 'content-type': 'text/plain' }, body: b64('weg') },
      '/api/bytes': { status: 200, headers: {}, body: bytes.toString('base64') },
      '/api/empty': { status: 204, headers: { 'x-hub': 'leer' }, body: '' },
      '/api/refused': 'nicht erlaubt',
    }),
  });
  const outcome = (input) => page.evaluate(async (i) => {
    try {
      const r = await fetch(i);
      return { status: r.status, hub: r.headers.get('x-hub'), bytes: [...new Uint8Array(await r.arrayBuffer())] };
    } catch (e) {
      return { rejected: e };
    }
  }, input);

  assert.deepEqual(await outcome('/api/missing'), { status: 404, hub: 'ja', bytes: [...Buffer.from('weg')] });
  assert.deepEqual(await outcome('/api/bytes'), { status: 200, hub: null, bytes: [...bytes] });
  assert.deepEqual(await outcome('/api/empty'), { status: 204, hub: 'leer', bytes: [] });
  assert.deepEqual(await outcome('/api/refused'), { rejected: 'nicht erlaubt' });

  await page.evaluate(() => { window.__bridgeCalls.length = 0; });
  const prices = await page.evaluate(async () => {
    const r = await fetch('/assets/vexlo-prices.json');
    return { status: r.status, json: typeof (await r.json()) };
  });
  assert.deepEqual(prices, { status: 200, json: 'object' });
  assert.equal(typeof (await outcome('/apix/y')).status, 'number', 'a path that only starts like /api is served natively');
  await page.route('https://example.org/**', (r) => r.fulfill({ body: 'fern', headers: { 'access-control-allow-origin': '*' } }));
  assert.deepEqual((await outcome('https://example.org/api/x')).bytes, [...Buffer.from('fern')]);
  assert.deepEqual(await calls(page, 'qb_fetch'), []);

  // Without a bridge the relay cannot even start: the request goes to the built-in fetch.
  await page.evaluate(() => { delete window.__shellBridge; });
  const served = await outcome('/api/none');
  assert.equal(typeof served.status, 'number');
  assert.notDeepEqual(served.bytes, [...Buffer.from('ok')]);
});

test('tool page: desktop frame, Windows texts, no relayed start-up requests, no logo of its own, one site opening per logo click', async (t) => {
  const page = await openToolPage(t);
  await page.waitForTimeout(2700); // past the last timed logo attempt
  const look = await page.evaluate(() => {
    const css = (sel) => getComputedStyle(document.querySelector(sel));
    const win = document.querySelector('.win').getBoundingClientRect();
    return {
      chip: document.querySelector('.tb .chip.b').textContent,
      footer: [...document.querySelectorAll('.f span')].map((s) => s.textContent)[0],
      hint: document.body.textContent.includes('Am besten Chrome oder Safari nutzen.'),
      back: css('.back').display,
      dots: css('.tb .l').display,
      radius: css('.win').borderTopLeftRadius,
      shadow: css('.win').boxShadow,
      fills: Math.round(win.width) === document.documentElement.clientWidth && win.left === 0,
      logos: [...document.querySelectorAll('.obl')].map((e) => e.id),
      words: document.querySelectorAll('img.face.word').length,
    };
  });
  assert.deepEqual(look, {
    chip: 'Windows \u00b7 1.0.0',
    footer: 'Version 1.0.0 \u00b7 Windows',
    hint: true,
    back: 'none',
    dots: 'none',
    radius: '0px',
    shadow: 'none',
    fills: true,
    logos: ['logo'],
    words: 1,
  });
  assert.deepEqual(await calls(page, 'qb_fetch'), [], 'the price list and rates are not hub requests');

  const start = page.url();
  await page.evaluate(() => {
    window.__seen = [];
    const note = (where) => () => window.__seen.push(where);
    document.getElementById('logo').addEventListener('click', note('logo'));
    document.addEventListener('click', note('document'));
    window.addEventListener('click', note('window'));
    window.__bridgeCalls.length = 0;
  });
  await page.click('#logo img.face.word');
  await page.waitForTimeout(300);
  assert.deepEqual(await calls(page, 'open_external'), [{ url: SITE }]);
  assert.deepEqual(await page.evaluate(() => window.__seen), []);
  assert.equal(page.url(), start);
  assert.equal(page.context().pages().length, 1, 'no new window either');
});

test('platform: the version texts name the platform the shell reports; a malformed report counts as none', async (t) => {
  const texts = [
    'Version 1.0.0 \u00b7 Web \u00b7 macOS', 'Version 2.3 \u00b7 Browser', 'App \u00b7 macOS \u00b7 Linux', 'Web \u00b7 2.1',
    'Browser-Version 3',
  ];
  /** @type {Array<[{platform: string, version: string}, string, string[]]>} */
  const cases = [
    // shell report, chip, the texts above after the rewrite
    [{ platform: 'Linux', version: '1.0.0' }, 'Linux \u00b7 1.0.0', [
      'Version 1.0.0 \u00b7 Linux', 'Version 2.3 \u00b7 Linux', 'App \u00b7 Linux', 'Linux \u00b7 1.0.0', 'Linux-Version 3']],
    [{ platform: 'Windows', version: '1.0.0' }, 'Windows \u00b7 1.0.0', [
      'Version 1.0.0 \u00b7 Windows', 'Version 2.3 \u00b7 Windows', 'App \u00b7 macOS \u00b7 Linux', 'Windows \u00b7 1.0.0',
      'Windows-Version 3']],
    [{ platform: 'Li$1nux', version: '1.0.0; x' }, 'Windows \u00b7 1.0.0', [
      'Version 1.0.0 \u00b7 Windows', 'Version 2.3 \u00b7 Windows', 'App \u00b7 macOS \u00b7 Linux', 'Windows \u00b7 1.0.0',
      'Windows-Version 3']],
  ];
  const html = texts.map((text, i) => `<p id="c${i}">${text}</p>`).join('') + '<span class="chip b" id="chip">Webversion \u00b7 1.0</span>';
  for (const [shellInfo, chip, rewritten] of cases) {
    const page = await openDoc(t, html, { shellInfo });
    assert.deepEqual(await page.evaluate((n) => [document.getElementById('chip').textContent,
      ...Array.from({ length: n }, (_, i) => document.getElementById(`c${i}`).textContent)], texts.length),
    [chip, ...rewritten], JSON.stringify(shellInfo));
  }
  const tool = await openToolPage(t, { shellInfo: { platform: 'Linux', version: '1.0.0' } });
  assert.deepEqual(await tool.evaluate(() => [document.querySelector('.tb .chip.b').textContent,
    document.querySelector('.f span').textContent]), ['Linux \u00b7 1.0.0', 'Version 1.0.0 \u00b7 Linux']);
});

test('logo rule: a logo that is no link opens the maker site through the script', async (t) => {
  const page = await openDoc(t, '<span class="obl" id="lg"><span class="flip"><b id="in" style="display:inline-block;width:60px;height:20px">Logo</b></span></span>');
  await page.click('#in');
  assert.deepEqual(await calls(page, 'open_external'), [{ url: SITE }]);
});

test('texts: the rewrite rules in order, on text nodes only, also on content added later', async (t) => {
  const cases = [
    ['Version 1.0.1 mit neuen Teilen', 'Version 1.0.0 mit neuen Teilen'],
    ['Version 1.02', 'Version 1.02'],
    ['Version 1.0', 'Version 1.0.0'],
    ['Version 1.0.1.5', 'Version 1.0.1.5'],
    ['Version 2.3 \u00b7 Browser', 'Version 2.3 \u00b7 Windows'],
    ['Version 1.0.0 \u00b7 Web \u00b7 macOS', 'Version 1.0.0 \u00b7 Windows'],
    ['Webversion: Hallo', 'Hallo'],
    ['Start. Die Mac-App kommt bald. Ende', 'Start. Ende'],
    ['L\u00e4uft in deinem Browser.', 'L\u00e4uft auf diesem PC.'],
    ['Speichern im Browser', 'Speichern in der App'],
    ['Fehler (Internet oder Browser blockiert die Anfrage)', 'Fehler (bitte Internet pr\u00fcfen)'],
    ['Bitte neu laden und Chrome oder Safari nutzen.', 'Bitte neu laden.'],
    ['App \u00b7 Windows \u00b7 macOS', 'App \u00b7 Windows'],
    ['App \u00b7 macOS \u00b7 Windows', 'App \u00b7 Windows'],
    ['  Web \u00b7 2.1  ', '  Windows \u00b7 1.0.0  '],
    ['macOS \u00b7 3.0.4', 'Windows \u00b7 1.0.0'],
    ['Mehr: Web \u00b7 2.1', 'Mehr: Web \u00b7 2.1'],
    ['Browser-Version 3', 'Windows-Version 3'],
    ['Gut. Hol dir die Mac-App jetzt! Danke.', 'Gut. Danke.'],
    ['Am besten Chrome oder Safari nutzen.', 'Am besten Chrome oder Safari nutzen.'],
  ];
  const html = cases.map(([text], i) => `<p id="c${i}">${text}</p>`).join('')
    + '<p id="attr" title="L\u00e4uft im Browser">Titel</p>'
    + '<span class="chip b" id="chip">Webversion \u00b7 1.0</span><span class="chip" id="plain">Webversion \u00b7 1.0</span>'
    + '<div id="later"></div>';
  const page = await openDoc(t, html);
  const texts = await page.evaluate((n) => Array.from({ length: n }, (_, i) => document.getElementById(`c${i}`).textContent), cases.length);
  assert.deepEqual(texts, cases.map(([, expected]) => expected));
  assert.deepEqual(await page.evaluate(() => [
    document.getElementById('attr').title,
    document.getElementById('chip').textContent,
    document.getElementById('plain').textContent,
  ]), ['L\u00e4uft im Browser', 'Windows \u00b7 1.0.0', 'Webversion \u00b7 1.0']);

  await page.evaluate(() => {
    const later = document.getElementById('later');
    const p = document.createElement('p');
    p.id = 'added';
    p.textContent = 'Jetzt im Browser ansehen';
    later.append(p);
    const span = document.createElement('span');
    span.id = 'appended';
    span.textContent = 'Daten';
    later.append(span);
    span.append(' im Browser');
    document.getElementById('c1').firstChild.nodeValue = 'Speichern im Browser'; // a changed value is not watched
  });
  assert.deepEqual(await page.evaluate(() => ['added', 'appended', 'c1'].map((id) => document.getElementById(id).textContent)),
    ['Jetzt in der App ansehen', 'Daten in der App', 'Speichern im Browser']);
});

test('frame removal: the window dots go, the framed box fills the view, also when built shortly after load', async (t) => {
  const dot = (id, colour) => `<i${id ? ` id="${id}"` : ''} style="display:inline-block;width:12px;height:12px;background:${colour}"></i>`;
  const page = await openDoc(t, `
    <style>body{padding:30px;margin:10px}</style>
    <div id="frame" style="width:800px;max-width:900px;margin:20px auto;border-radius:14px;box-shadow:0 10px 30px #000">
      <div id="bar"><span id="dots">${dot('red', '#ff5f57')}${dot('', '#febc2e')}${dot('', '#28c840')}</span><span>Titel</span></div>
      <div id="small" style="width:300px;border-radius:8px">klein</div>
    </div>
    <div id="widerow"><div style="width:40px;height:10px;background:#ff5f57"></div></div>
    <div id="crowd">${dot('', '#ff5f57')}<i></i><i></i><i></i><i></i></div>
    <script>
      setTimeout(() => {
        const late = document.createElement('div');
        late.id = 'late';
        late.style.cssText = 'width:700px;border-radius:10px';
        late.innerHTML = '<p id="latedots">${dot('', 'rgb(255, 95, 87)')}</p>';
        document.body.append(late);
      }, 200);
    </script>`);
  await page.waitForFunction(() => {
    const late = document.getElementById('late');
    return late && getComputedStyle(late).borderTopLeftRadius === '0px';
  }, null, { timeout: 3000 });
  const look = await page.evaluate(() => {
    const css = (id) => getComputedStyle(document.getElementById(id));
    const frame = css('frame');
    return {
      dots: css('dots').display,
      latedots: css('latedots').display,
      widerow: css('widerow').display,
      crowd: css('crowd').display,
      frame: [frame.borderTopLeftRadius, frame.boxShadow, frame.maxWidth, frame.marginLeft,
        Math.round(document.getElementById('frame').getBoundingClientRect().width) === document.body.clientWidth],
      small: css('small').borderTopLeftRadius,
      body: [getComputedStyle(document.body).paddingTop, getComputedStyle(document.body).marginTop],
    };
  });
  assert.deepEqual(look, {
    dots: 'none',
    latedots: 'none',
    widerow: 'block',
    crowd: 'block',
    frame: ['0px', 'none', 'none', '0px', true],
    small: '8px',
    body: ['0px', '0px'],
  });
});

test('turning logo: a plain word-mark image near the top gets the turning box, others do not', async (t) => {
  const wide = `data:image/svg+xml,${encodeURIComponent('<svg xmlns="http://www.w3.org/2000/svg" width="200" height="20"/>')}`;
  const square = `data:image/svg+xml,${encodeURIComponent('<svg xmlns="http://www.w3.org/2000/svg" width="20" height="20"/>')}`;
  const cases = [
    // markup, wrapped image id, expected mark source ending
    ['<div class="f"><img id="inF" src="/assets/logo-word-white.png" style="height:11px"></div><img id="w" src="/assets/logo-word-white.png" style="height:20px">', 'w', '/assets/logo-mark-white.png'],
    [`<img id="w" src="${wide}" style="height:20px">`, 'w', '/assets/logo-mark-white.png'],
    [`<img id="w" src="${square}" style="height:20px">`, null],
    ['<img id="w" src="/assets/logo-word-white.png" style="height:20px;margin-top:200px">', null],
    ['<footer><img id="w" src="/assets/logo-word-white.png" style="height:20px"></footer>', null],
  ];
  for (const [markup, wrapped, markEnd] of cases) {
    const page = await openDoc(t, `<body style="margin:0">${markup}</body>`);
    const logo = await page.evaluate(() => {
      const box = document.querySelector('.obl');
      if (!box) return null;
      const [word, mark] = /** @type {[HTMLImageElement, HTMLImageElement]} */ ([...box.querySelector('.flip').children]);
      return {
        word: [word.id, word.className, word.style.height],
        mark: [mark.className, mark.alt, mark.style.height, new URL(mark.src).pathname],
        before: box.nextElementSibling === null || box.nextElementSibling.tagName !== 'IMG',
      };
    });
    if (!wrapped) {
      assert.equal(logo, null, markup);
      continue;
    }
    assert.deepEqual(logo, {
      word: [wrapped, 'face word', '20px'],
      mark: ['face mark', '', '14.4px', markEnd],
      before: true,
    }, markup);
    await page.hover('.obl');
    assert.equal(await page.evaluate(() => document.querySelector('.obl').className), 'obl ob-spin');
    await page.mouse.move(600, 500);
    assert.equal(await page.evaluate(() => document.querySelector('.obl').className), 'obl ob-unspin');
  }
});

test('turning logo: an image added later is picked up 300 ms after a click', async (t) => {
  const page = await openDoc(t, '<body style="margin:0"><div id="top"></div><p id="p">Text</p></body>');
  await page.evaluate(() => {
    document.getElementById('top').innerHTML = '<img id="w" src="/assets/logo-word-white.png" style="height:16px">';
  });
  await page.click('#p');
  await page.waitForFunction(() => document.querySelector('.obl #w'), null, { timeout: 2000 });
});

test('single playback: a starting medium pauses every other playing one', async (t) => {
  const page = await openDoc(t, '<audio id="a" loop></audio><audio id="b" loop></audio><video id="v" loop muted></video>');
  const paused = await page.evaluate(async () => {
    // One second of silence as 8-bit WAV.
    const rate = 8000;
    const head = new DataView(new ArrayBuffer(44));
    const text = (at, s) => [...s].forEach((c, i) => head.setUint8(at + i, c.charCodeAt(0)));
    text(0, 'RIFF'); head.setUint32(4, 36 + rate, true); text(8, 'WAVEfmt ');
    head.setUint32(16, 16, true); head.setUint16(20, 1, true); head.setUint16(22, 1, true);
    head.setUint32(24, rate, true); head.setUint32(28, rate, true); head.setUint16(32, 1, true); head.setUint16(34, 8, true);
    text(36, 'data'); head.setUint32(40, rate, true);
    const url = URL.createObjectURL(new Blob([head.buffer, new Uint8Array(rate).fill(128)], { type: 'audio/wav' }));
    const [a, b, v] = ['a', 'b', 'v'].map((id) => /** @type {HTMLMediaElement} */ (document.getElementById(id)));
    for (const m of [a, b, v]) m.src = url;
    await a.play();
    const first = [a.paused, b.paused];
    await b.play();
    return { first, then: [a.paused, b.paused] };
  });
  assert.deepEqual(paused, { first: [false, true], then: [true, false] });
});

test('__vexloCanvasApp keeps the page look but links, window.open and the relay still work', async (t) => {
  const page = await openDoc(t, `<script>window.__vexloCanvasApp = 1;</script>
    <nav class="back" id="back">zur\u00fcck</nav><span class="chip b" id="chip">Webversion \u00b7 1.0</span>
    <p id="t">L\u00e4uft im Browser</p><span class="obl" id="lg">Logo</span>
    <a id="ext" href="https://example.org/c">fern</a>${CLICK_RECORDER}`, { bridge: relayBridge({}) });
  await page.click('#lg');
  await page.click('#ext');
  const state = await page.evaluate(async () => ({
    back: getComputedStyle(document.getElementById('back')).display,
    chip: document.getElementById('chip').textContent,
    text: document.getElementById('t').textContent,
    styles: document.querySelectorAll('style').length,
    opened: window.open('https://example.org/o'),
    relayed: await (await fetch('/api/c')).text(),
  }));
  assert.deepEqual(state, {
    back: 'block', chip: 'Webversion \u00b7 1.0', text: 'L\u00e4uft im Browser', styles: 0, opened: null, relayed: 'ok',
  });
  assert.deepEqual(await calls(page, 'open_external'), [{ url: 'https://example.org/c' }, { url: 'https://example.org/o' }]);
  assert.deepEqual((await calls(page, 'qb_fetch')).map((a) => a.url), [`${TEST_QB}/api/c`]);
});

test('the script runs once per document even when injected twice', async (t) => {
  const page = await openDoc(t, `<a id="ext" href="https://example.org/once">fern</a>${CLICK_RECORDER}`, {
    twice: true, bridge: relayBridge({}),
  });
  await page.click('#ext');
  await page.evaluate(() => fetch('/api/once'));
  assert.equal(await page.evaluate(() => window.__vexloWin), 1);
  assert.equal((await calls(page, 'open_external')).length, 1);
  assert.equal((await calls(page, 'qb_fetch')).length, 1);
  assert.equal(await page.evaluate(() => [...document.querySelectorAll('style')].filter((s) => s.textContent.includes('obspin')).length), 1);
});
