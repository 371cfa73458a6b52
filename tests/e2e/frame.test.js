// The page frame in a real Chromium: section order, status line, switches, drop zones,
// sparkle buttons, logo, narrow layouts and the zoom indicator.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { sharedBrowser, openTool, inPage, ROOT } from './harness.js';

const env = sharedBrowser();

const open = env.open;

const SETTINGS_LABELS = [
  'Video', 'Sprache im Video', 'Erkennung', 'Namen & Begriffe (optional)', 'Ersetzungsliste',
  'Länge pro Untertitel', 'Zeilen', 'Regeln', 'Eigener Text (optional)', 'Stile', 'Schriftart', 'Größe', 'Farbe',
  'Hintergrund', 'Text', 'Aktives Wort', 'Bereich der Untertitel',
];

// id, accessible name, [value, label] pairs, value on at start
/** @type {Array<[string, string, Array<[string, string]>, string]>} id, name, buttons (value, text), initial value */
const SWITCHES = [
  ['len', 'Länge pro Untertitel', [['short', 'Kurz'], ['normal', 'Normal'], ['long', 'Lang']], 'normal'],
  ['lines', 'Zeilen pro Untertitel', [['1', 'Einzeilig'], ['2', 'Zweizeilig']], '2'],
  ['engine', 'Erkennung', [['cloud', 'ElevenLabs'], ['local', 'Auf diesem Rechner']], 'cloud'],
  ['rules', 'Regeln', [['standard', 'Standard'], ['social', 'Social'], ['custom', 'Eigene']], 'standard'],
  ['weight', 'Schriftstärke', [['400', 'Normal'], ['700', 'Fett']], '700'],
  ['bg', 'Hintergrund', [['none', 'Ohne'], ['shadow', 'Schatten'], ['outline', 'Kontur'], ['box', 'Kasten']], 'shadow'],
  ['bxMode', 'Kastenform', [['line', 'Pro Zeile'], ['block', 'Ein Block']], 'line'],
  ['align', 'Ausrichtung', [['left', 'Links'], ['center', 'Mitte'], ['right', 'Rechts']], 'center'],
  ['hl', 'Aktives Wort', [['off', 'Aus'], ['color', 'Farbe'], ['box', 'Kasten'], ['grow', 'Größer'], ['word', 'Wort für Wort']], 'off'],
  ['place', 'Bereich', [['top', 'Oben'], ['mid', 'Mitte'], ['bottom', 'Unten']], 'bottom'],
  ['qual', 'Qualität', [['20', 'Hoch'], ['40', 'Sehr hoch'], ['80', 'Maximal']], '40'],
];

test('the page starts without errors and holds every section in order', async (t) => {
  const errors = [];
  const page = await openTool(env.browser, env.origin, { adapt: false });
  t.after(() => page.context().close());
  page.on('pageerror', (e) => errors.push(e.message));
  page.on('console', (m) => { if (m.type() === 'error' && /Start-up step/.test(m.text())) errors.push(m.text()); });
  await page.reload();
  await page.waitForLoadState('load');
  await page.waitForTimeout(300);
  assert.deepEqual(errors, []);

  const head = await page.evaluate(() => ({
    lang: document.documentElement.lang,
    title: document.title,
    chip: document.querySelector('.tb .chip.b').textContent,
    footer: document.querySelector('.f').textContent.replace(/\s+/g, ' ').trim(),
    logo: (() => { const a = document.getElementById('logo'); return [a.className, a.getAttribute('aria-label'), a.target, a.rel]; })(),
  }));
  assert.equal(head.lang, 'de');
  assert.equal(head.title, 'Vexlo Subtitle – Orbikon');
  assert.equal(head.chip, 'Webversion · 1.0');
  assert.match(head.footer, /^Version 1\.0\.0 · Web · macOS /);
  assert.deepEqual(head.logo, ['ob-logo obl', 'Orbikon – zur Website', '_blank', 'noopener']);

  const labels = await page.$$eval('.card:not(.rc) > .lab', (els) => els.map((e) => e.textContent.trim()));
  assert.deepEqual(labels, SETTINGS_LABELS);

  // Document order of the key elements of both columns.
  const order = [
    'drop', 'vinfo', 'lang', 'engine', 'keyBox', 'model', 'pickModel', 'terms', 'len', 'lHint', 'lines', 'nHint', 'rules', 'ruleFields', 'rHint', 'sdrop', 'script',
    'lineCues', 'applyScript', 'go', 'tbox', 'costBox', 'looks', 'lookSave', 'lookFile', 'lookUndo', 'font', 'fontFile', 'weight', 'size', 'bg',
    'optShadow', 'optOutline', 'optBox', 'align', 'upper', 'hl', 'optHl', 'hlHint', 'place', 'showArea', 'showSafe', 'safeHint',
    'fmtChip', 'zOut', 'zVal', 'zIn', 'stage', 'ov', 'safe', 'area', 'play', 'time', 'ccount', 'cwarn', 'undo', 'redo', 'fixAll', 'addCue', 'cues', 'qual', 'qHint',
    'srt', 'exp', 'pbox', 'results', 'msg',
  ];
  const inOrder = await page.evaluate((ids) => ids.map((id, i) => {
    const el = document.getElementById(id);
    if (!el) return `${id} missing`;
    const next = document.getElementById(ids[i + 1]);
    if (next && !(el.compareDocumentPosition(next) & Node.DOCUMENT_POSITION_FOLLOWING)) return `${id} not before ${ids[i + 1]}`;
    return 'ok';
  }), order);
  assert.deepEqual(inOrder.filter((r) => r !== 'ok'), []);

  const wrapped = await page.evaluate(() => ['go', 'exp'].map((id) => {
    const b = /** @type {HTMLButtonElement} */ (document.getElementById(id));
    return [b.className, b.parentElement.className, b.disabled, b.parentElement.firstElementChild.tagName];
  }));
  assert.deepEqual(wrapped, [['mbtn', 'magic', true, 'CANVAS'], ['mbtn', 'magic', true, 'CANVAS']]);
  assert.equal(await page.getAttribute('#msg', 'role'), 'status');

  const colours = await page.$$eval('.cp', (els) => els.map((e) => [e.dataset.key, e.dataset.name, e.parentElement.id || e.previousElementSibling?.textContent]));
  assert.deepEqual(colours, [
    ['color', 'Schriftfarbe', 'Farbe'], ['shColor', 'Schattenfarbe', 'optShadow'],
    ['olColor', 'Konturfarbe', 'optOutline'], ['bxColor', 'Kastenfarbe', 'optBox'],
    ['hlColor', 'Farbe des aktiven Worts', 'optHl'],
  ]);
});

test('segmented switches: markup, repeated click, segSet and segVal', async (t) => {
  const page = await open(t, { adapt: false });
  const found = await page.evaluate((ids) => ids.map((id) => {
    const box = document.getElementById(id);
    return [id, box.getAttribute('aria-label'), [...box.querySelectorAll('button')].map((b) => [b.dataset.v, b.textContent])];
  }), SWITCHES.map((s) => s[0]));
  assert.deepEqual(found, SWITCHES.map(([id, name, buttons]) => [id, name, buttons]));

  // The markup's initial marks (the stored style may re-mark its own switches later).
  const initial = await inPage(page, '/vexlo-subtitle/frame/seg.js', (m, ids) => ids.map((id) => m.segVal(id)), ['len', 'qual']);
  assert.deepEqual(initial, ['normal', '40']);

  await page.evaluate(() => {
    window.__seg = [];
    document.getElementById('len').addEventListener('change', (e) => window.__seg.push(/** @type {CustomEvent} */ (e).detail));
  });
  await page.click('#len button[data-v="normal"]');
  await page.click('#len button[data-v="normal"]');
  await page.click('#len button[data-v="long"]');
  // a click on the container's padding, beside the buttons, does nothing
  const box = await page.locator('#len').boundingBox();
  await page.mouse.click(box.x + 1.5, box.y + box.height / 2);
  assert.deepEqual(await page.evaluate(() => window.__seg), ['normal', 'normal', 'long']);
  assert.deepEqual(
    await page.$$eval('#len button', (bs) => bs.map((b) => [b.classList.contains('on'), b.getAttribute('aria-pressed')])),
    [[false, 'false'], [false, 'false'], [true, 'true']],
  );

  const after = await inPage(page, '/vexlo-subtitle/frame/seg.js', (m) => {
    const states = [];
    m.segSet('len', 'short');
    states.push(m.segVal('len'));
    m.segSet('len', 'nope');
    states.push(m.segVal('len'), document.querySelectorAll('#len .on').length);
    m.segSet('lines', 2); // numbers are compared as text
    states.push(m.segVal('lines'), m.segVal('missing'));
    return states;
  });
  assert.deepEqual(after, ['short', null, 0, '2', null]);
  assert.deepEqual(await page.evaluate(() => window.__seg), ['normal', 'normal', 'long'], 'segSet fires no change');
});

test('status line kinds', async (t) => {
  const page = await open(t);
  // Errors interrupt a screen reader, everything else waits until it is quiet; the focus stays.
  const cases = [
    ['Bitte eine Videodatei wählen.', 'err', 'msg err', 'assertive'],
    ['SRT gespeichert.', 'ok', 'msg ok', 'polite'],
    ['Prüfe …', undefined, 'msg', 'polite'],
    ['Noch ein Fehler.', 'err', 'msg err', 'assertive'],
    ['', undefined, 'msg', 'polite'],
  ];
  await page.focus('#terms');
  const got = await inPage(page, '/vexlo-subtitle/frame/status.js', (m, cs) => cs.map(([text, kind]) => {
    m.say(text, kind);
    const el = document.getElementById('msg');
    return [el.textContent, el.className, el.getAttribute('aria-live'), el.getAttribute('role'), document.activeElement.id];
  }), cases.map(([text, kind]) => [text, kind ?? null]));
  assert.deepEqual(got, cases.map(([text, , cls, live]) => [text, cls, live, 'status', 'terms']));
  // user text never becomes markup
  const text = await inPage(page, '/vexlo-subtitle/frame/status.js', (m) => {
    m.say('<b>x</b>');
    return [document.getElementById('msg').textContent, document.querySelector('#msg b')];
  });
  assert.deepEqual(text, ['<b>x</b>', null]);
});

test('drop zone: first of several dropped files, the same chosen file twice, drag marks', async (t) => {
  const page = await open(t);
  await inPage(page, '/vexlo-subtitle/frame/drop.js', (m) => {
    const zone = document.createElement('label');
    zone.id = 'tdrop';
    zone.className = 'drop';
    zone.innerHTML = '<input type="file" hidden><b>Test</b>';
    document.body.prepend(zone);
    window.__got = [];
    m.vexloDrop(zone, (f) => window.__got.push(f.name));
  });

  const marks = await page.evaluate(() => {
    const zone = document.getElementById('tdrop');
    const dt = new DataTransfer();
    dt.items.add(new File(['a'], 'eins.mp4', { type: 'video/mp4' }));
    dt.items.add(new File(['b'], 'zwei.mp4', { type: 'video/mp4' }));
    const fire = (type) => {
      const ev = new DragEvent(type, { dataTransfer: dt, bubbles: true, cancelable: true });
      zone.dispatchEvent(ev);
      return [type, ev.defaultPrevented, zone.classList.contains('over')];
    };
    const out = [fire('dragover'), fire('dragleave'), fire('dragover'), fire('drop')];
    const empty = new DragEvent('drop', { dataTransfer: new DataTransfer(), bubbles: true, cancelable: true });
    zone.dispatchEvent(empty);
    out.push(['empty drop', empty.defaultPrevented, zone.classList.contains('over')]);
    return out;
  });
  assert.deepEqual(marks, [
    ['dragover', true, true], ['dragleave', false, false], ['dragover', true, true], ['drop', true, false],
    ['empty drop', true, false],
  ]);
  assert.deepEqual(await page.evaluate(() => window.__got), ['eins.mp4']);

  const file = { name: 'skript.txt', mimeType: 'text/plain', buffer: Buffer.from('Hallo') };
  await page.setInputFiles('#tdrop input', file);
  await page.setInputFiles('#tdrop input', file);
  assert.deepEqual(await page.evaluate(() => window.__got), ['eins.mp4', 'skript.txt', 'skript.txt']);
  assert.equal(await page.$eval('#tdrop input', (/** @type {HTMLInputElement} */ i) => i.files.length), 0, 'the chooser is emptied after each choice');
});

/** Number of painted pixels on the sparkle canvas of a main button. */
const painted = (page, id) => page.evaluate((bid) => {
  const cv = document.getElementById(bid).parentElement.querySelector('canvas');
  if (!cv.width || !cv.height) return 0;
  const d = cv.getContext('2d').getImageData(0, 0, cv.width, cv.height).data;
  let n = 0;
  for (let i = 3; i < d.length; i += 4) if (d[i]) n++;
  return n;
}, id);
const frames = (page, n) => page.evaluate((k) => new Promise((res) => {
  const f = () => (--k <= 0 ? res() : requestAnimationFrame(f));
  requestAnimationFrame(f);
}), n);

test('sparkle: canvas placement, a disabled button never bursts, an enabled one does', async (t) => {
  const page = await open(t);
  const geo = await page.evaluate(() => {
    const wrap = document.getElementById('go').parentElement;
    wrap.scrollIntoView({ block: 'center' });
    const cv = wrap.querySelector('canvas');
    const w = wrap.getBoundingClientRect();
    const c = cv.getBoundingClientRect();
    const cs = getComputedStyle(cv);
    return {
      dx: [w.left - c.left, c.right - w.right], dy: [w.top - c.top, c.bottom - w.bottom],
      events: cs.pointerEvents, backing: [cv.width, cv.height], css: [c.width, c.height],
      behind: document.elementFromPoint(w.left + w.width / 2, w.top + w.height / 2) === document.getElementById('go'),
    };
  });
  assert.deepEqual(geo.dx, [30, 30]);
  assert.deepEqual(geo.dy, [40, 40]);
  assert.equal(geo.events, 'none');
  assert.ok(geo.behind, 'the button stays on top of its canvas');
  assert.deepEqual(geo.backing, geo.css.map((v) => Math.round(v)), 'pixel ratio 1 backing store');

  // From here on no ambient spark spawns (0.99 is above both rates); wait for the old ones to die.
  await page.evaluate(() => { Math.random = () => 0.99; });
  await page.waitForFunction(() => {
    const cv = document.getElementById('go').parentElement.querySelector('canvas');
    return !cv.getContext('2d').getImageData(0, 0, cv.width, cv.height).data.some((v, i) => i % 4 === 3 && v);
  }, null, { timeout: 60000 });

  assert.equal(await page.isDisabled('#go'), true);
  await page.click('#go', { force: true });
  await frames(page, 5);
  assert.equal(await painted(page, 'go'), 0, 'a disabled button never bursts');

  await page.evaluate(() => { document.getElementById('go').disabled = false; });
  // without a video the run only says so in the status line
  await page.click('#go');
  await frames(page, 3);
  assert.ok(await painted(page, 'go') > 50, 'an enabled button bursts');
});

test('reduced motion: the logo gets no listeners and the sparkle never draws', async (t) => {
  const page = await open(t, { contextOptions: { reducedMotion: 'reduce' } });
  await page.hover('#logo');
  await page.waitForTimeout(100);
  assert.equal(await page.getAttribute('#logo', 'class'), 'ob-logo obl');

  assert.equal(await page.$$eval('.magic > canvas', (c) => c.length), 2, 'the canvases are placed all the same');
  // without a video the export does nothing; only the sparkle matters here
  await page.evaluate(() => { document.getElementById('exp').disabled = false; });
  await page.click('#exp');
  await frames(page, 20);
  assert.equal(await painted(page, 'exp'), 0);
  assert.equal(await painted(page, 'go'), 0);
});

test('logo turns with the mouse and after a touch turns back by itself', async (t) => {
  const page = await open(t);
  const cls = () => page.getAttribute('#logo', 'class');
  await page.mouse.move(5, 5);
  await page.hover('#logo');
  assert.equal(await cls(), 'ob-logo obl spin');
  await page.mouse.move(5, 5);
  assert.equal(await cls(), 'ob-logo obl unspin');
  await page.hover('#logo');
  assert.equal(await cls(), 'ob-logo obl spin');
  await page.mouse.move(5, 5);

  const turned = await page.evaluate(() => getComputedStyle(document.querySelector('#logo .flip')).transitionDuration);
  assert.equal(turned, '0.7s');

  await page.evaluate(() => document.getElementById('logo').dispatchEvent(new Event('touchstart')));
  assert.equal(await cls(), 'ob-logo obl spin');
  await page.waitForFunction(() => document.getElementById('logo').classList.contains('unspin'), null, { timeout: 20000 });
  assert.equal(await cls(), 'ob-logo obl unspin');
});

test('narrow windows', async (t) => {
  /** @type {Array<[number, boolean, boolean, string, boolean]>} */
  const cases = [
    // width, one column, dots shown, body padding, footer note on its own line
    [1440, false, true, '22px', false],
    [861, false, true, '22px', false],
    [860, true, true, '22px', false],
    [521, true, true, '22px', false],
    [520, true, false, '22px', false],
    [480, true, false, '14px', true],
  ];
  for (const [width, oneCol, dots, pad, noteAlone] of cases) {
    const page = await openTool(env.browser, env.origin, { viewport: { width, height: 900 }, adapt: false });
    try {
      const got = await page.evaluate(() => {
        const l = document.querySelector('.card:not(.rc)').getBoundingClientRect();
        const r = document.querySelector('.card.rc').getBoundingClientRect();
        const fr = document.querySelector('.f .fr').getBoundingClientRect();
        const ver = document.querySelector('.f span').getBoundingClientRect();
        return {
          oneCol: r.top >= l.bottom && Math.abs(r.left - l.left) < 1,
          dots: getComputedStyle(document.querySelector('.tb .l')).display !== 'none',
          pad: getComputedStyle(document.querySelector('.body')).paddingLeft,
          noteAlone: fr.top >= ver.bottom,
          overflow: document.documentElement.scrollWidth > innerWidth,
        };
      });
      assert.deepEqual(got, { oneCol, dots, pad, noteAlone, overflow: false }, `width ${width}`);
    } finally {
      await page.context().close();
    }
  }
});

test('zoom indicator: install conditions, level table with its tie rule, hiding, counter zoom', async (t) => {
  /** @type {Array<[Parameters<typeof openTool>[2], string]>} */
  const absent = [
    [{ viewport: { width: 900, height: 800 } }, 'a 900 px viewport'],
    [{ contextOptions: { hasTouch: true } }, 'a touch-only pointer'],
  ];
  for (const [opts, why] of absent) {
    const page = await openTool(env.browser, env.origin, opts);
    try {
      await page.waitForTimeout(100);
      assert.equal(await page.$$eval('.ob-zoomhud', (e) => e.length), 0, why);
    } finally {
      await page.context().close();
    }
  }

  const page = await open(t);
  const hud = await page.evaluate(() => {
    const h = document.querySelector('.ob-zoomhud');
    return h && [h.id, h.getAttribute('aria-live'), h.parentElement === document.body, h.classList.contains('on'),
      getComputedStyle(h).position, getComputedStyle(h).zIndex, getComputedStyle(h).pointerEvents];
  });
  assert.deepEqual(hud, ['ob-zoomhud', 'polite', true, false, 'fixed', '100000', 'none']);

  /** Pretends the window's outer width is ratio × the inner width and fires a resize. */
  const zoomTo = (ratio) => page.evaluate((r) => {
    const h = document.querySelector('.ob-zoomhud');
    h.classList.remove('on');
    h.lastElementChild.textContent = '';
    window.outerWidth = Math.round(innerWidth * r * 1000) / 1000;
    window.dispatchEvent(new Event('resize'));
    return h.classList.contains('on') ? h.textContent : null;
  }, ratio);

  const steps = [
    // ratio → shown text (value + note), or null when the level did not change
    [0.9, '90 %kleiner'],
    [0.95, '100 %Standard'], // tie between 90 and 100: 100 wins
    [1.0, null], // still 100
    [0.95, null], // counts as 100, which it already was
    [1.049, null], // nearest is 100
    [1.05, null], // tie between 100 and 110: 100 wins
    [0.65, '63 %kleiner'], // tie between 63 and 67: the lower wins
    [1.375, '125 %größer'], // tie between 125 and 150
    [2.25, '200 %größer'], // tie between 200 and 250
    [1.2, '115 %größer'], // tie between 115 and 125: the lower wins
    [0.1, '25 %kleiner'],
    [9, '500 %größer'],
  ];
  for (const [ratio, want] of steps) assert.equal(await zoomTo(ratio), want, `ratio ${ratio}`);

  // A change shows the indicator and it hides by itself afterwards.
  assert.equal(await zoomTo(1), '100 %Standard');
  await page.waitForFunction(() => !document.querySelector('.ob-zoomhud').classList.contains('on'), null, { timeout: 20000 });

  // The page scaled by CSS zoom: the indicator takes the inverse factor and keeps its size.
  const counter = await page.evaluate(() => {
    document.documentElement.style.zoom = '1.25';
    window.outerWidth = innerWidth * 0.8;
    window.dispatchEvent(new Event('resize'));
    return /** @type {HTMLElement} */ (document.querySelector('.ob-zoomhud')).style.zoom;
  });
  assert.equal(counter, '0.8');
});

test('screenshot of the page at 1440×900', async (t) => {
  const page = await open(t, { viewport: { width: 1440, height: 900 } });
  await page.waitForTimeout(600);
  const dir = path.join(ROOT, 'tests/artifacts');
  mkdirSync(dir, { recursive: true });
  await page.screenshot({ path: path.join(dir, 'frame-1440x900.png') });
  await page.screenshot({ path: path.join(dir, 'frame-1440-full.png'), fullPage: true });
});
