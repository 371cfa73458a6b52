// Desktop adaptation, injected into every document of the main frame before
// the document's own scripts. It turns pages written for a web browser into
// pages of the desktop app: external links and new windows go to the system
// browser, hub requests go through the shell's relay, and the look and texts
// lose their browser frame and browser wording. The pages of the whole tool
// family share it, so several rules find nothing on any one page.
// Kept ASCII-only (\u escapes) so that no embedding step can mangle it.
(() => {
  'use strict';
  if (window.__vexloWin) return;
  window.__vexloWin = 1;

  /** The hub base address without its trailing "/"; the shell fills it in from its relay settings. */
  const QB = '@VEXLO_QB@';
  /** The maker's web site, opened from the logo. */
  const SITE = 'https://www.orbikon.de/';

  // The platform and version the shell reports for the version texts; a shell
  // that reports none is the Windows app.
  /** @type {{platform?: unknown, version?: unknown}} */
  const info = (window.__shellBridge && window.__shellBridge.info) || {};
  // Only plain words and numbers: both go into patterns and replacements below.
  /** @param {unknown} text @param {RegExp} form @param {string} fallback */
  const plain = (text, form, fallback) => (typeof text === 'string' && form.test(text) ? text : fallback);
  const OS = plain(info.platform, /^[A-Za-z]+$/, 'Windows');
  const VER = plain(info.version, /^\d+(\.\d+)*$/, '1.0.0');

  const nativeOpen = window.open;
  const nativeFetch = window.fetch;

  /**
   * Calls a shell command; throws at once when there is no shell, which leaves the
   * browser's own behaviour in place.
   * @param {string} cmd
   * @param {object} args
   */
  function inv(cmd, args) {
    const bridge = window.__shellBridge;
    if (!bridge) throw new Error('no shell bridge');
    return bridge.invoke(cmd, args);
  }

  /**
   * The absolute address when `href` leads outside the app (http/https, not a localhost host); else null.
   * @param {string|URL|null|undefined} href
   */
  function ext(href) {
    try {
      const u = new URL(String(href), document.location.href);
      if (u.protocol !== 'http:' && u.protocol !== 'https:') return null;
      if (u.hostname === 'localhost' || u.hostname.endsWith('.localhost')) return null;
      return u.href;
    } catch {
      return null;
    }
  }

  /** @param {string} url */
  function openExt(url) {
    try {
      Promise.resolve(inv('open_external', { url })).catch(() => {});
    } catch {
      // nothing to do: a link that cannot be opened simply does nothing
    }
  }

  // ---- new windows and links

  /** @type {typeof window.open} */
  window.open = function open(...args) {
    const target = ext(args[0]);
    if (target) {
      openExt(target);
      return null;
    }
    return nativeOpen.apply(window, args);
  };

  document.addEventListener('click', (e) => {
    const link = e.target instanceof Element ? e.target.closest('a[href]') : null;
    if (!link || link.hasAttribute('download')) return;
    const target = ext(link.getAttribute('href'));
    if (!target) return;
    e.preventDefault();
    openExt(target);
  }, true);

  // ---- hub requests through the relay

  // Compared by scheme and host rather than URL.origin, which is "null" for
  // the app's own (non-special) scheme in the desktop web view.
  /** @param {URL} u */
  const sameOrigin = (u) => u.protocol === document.location.protocol && u.host === document.location.host;

  /**
   * The relay record for a same-origin /api/ or /.netlify/ request; null for everything else.
   * @param {RequestInfo|URL} input
   * @param {RequestInit} [init]
   */
  function hubRequest(input, init) {
    const request = typeof input === 'object' && input !== null && 'url' in input ? input : null;
    const u = new URL(request ? request.url : String(input), document.location.href);
    if (!sameOrigin(u) || !(u.pathname.startsWith('/api/') || u.pathname.startsWith('/.netlify/'))) return null;
    const opts = init || {};
    const method = String(opts.method || (request && request.method) || 'GET').toUpperCase();
    const body = typeof opts.body === 'string' ? opts.body : null;
    /** @type {Record<string, string>} */
    const headers = {};
    try {
      new Headers(opts.headers).forEach((value, name) => { headers[name] = value; });
    } catch {
      // headers that cannot be read are not relayed
    }
    return { url: QB + u.pathname + u.search, method, body, headers };
  }

  // Statuses whose responses never carry a body.
  const NULL_BODY = [204, 205, 304];

  /**
   * @typedef {{status: number, headers?: Record<string, string>, body: string}} RelayResponse
   * @param {RelayResponse} r
   */
  function toResponse(r) {
    const text = atob(r.body);
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
    // One by one: a value the page's header type cannot hold (beyond Latin-1)
    // drops that field, not the whole response.
    const headers = new Headers();
    for (const [name, value] of Object.entries(r.headers || {})) {
      try {
        headers.append(name, value);
      } catch {
        // field left out
      }
    }
    return new Response(NULL_BODY.includes(r.status) ? null : bytes, { status: r.status, headers });
  }

  /** @type {typeof window.fetch} */
  window.fetch = function fetch(...args) {
    let pending = null;
    try {
      const request = hubRequest(...args);
      // The shell answers qb_fetch with a RelayResponse record.
      if (request) pending = /** @type {Promise<RelayResponse>} */ (Promise.resolve(inv('qb_fetch', request)));
    } catch {
      pending = null;
    }
    if (!pending) return nativeFetch.apply(window, args);
    return pending.then(toResponse);
  };

  // ---- desktop look

  const STYLE = [
    '.back,.ob-back,.ob-wa{display:none!important}',
    'body{padding:0!important;background:#1C1C1E!important;background-image:none!important;display:block!important;min-height:100vh}',
    '.win{width:100%!important;max-width:none!important;border-radius:0!important;box-shadow:none!important;min-height:100vh}',
    '.tb .l{display:none!important}',
    '.win{display:flex!important;flex-direction:column}',
    '.win>.body{flex:1}',
    '.obl{cursor:pointer;display:inline-block;perspective:700px;line-height:0;vertical-align:middle}',
    '.obl .flip{display:grid;align-items:center;justify-items:start;transform-style:preserve-3d}',
    '.obl .face{grid-area:1/1;width:auto!important;max-width:none!important}',
    '.obl .face.mark{justify-self:center;opacity:0}',
    '.obl.ob-spin .flip{animation:obspin .85s linear forwards}',
    '.obl.ob-spin .word{animation:obhideA .85s linear forwards}',
    '.obl.ob-spin .mark{animation:obshowA .85s linear forwards}',
    '.obl.ob-unspin .flip{animation:obspinBack .85s linear forwards}',
    '.obl.ob-unspin .word{animation:obshowB .85s linear forwards}',
    '.obl.ob-unspin .mark{animation:obhideB .85s linear forwards}',
    '@keyframes obspin{from{transform:rotateY(0deg)}to{transform:rotateY(360deg)}}',
    '@keyframes obspinBack{from{transform:rotateY(360deg)}to{transform:rotateY(0deg)}}',
    '@keyframes obhideA{0%,24.9%{opacity:1}25%,100%{opacity:0}}',
    '@keyframes obshowA{0%,24.9%{opacity:0}25%,100%{opacity:1}}',
    '@keyframes obhideB{0%,74.9%{opacity:1}75%,100%{opacity:0}}',
    '@keyframes obshowB{0%,74.9%{opacity:0}75%,100%{opacity:1}}',
  ].join('\n');

  function addStyle() {
    const style = document.createElement('style');
    style.textContent = STYLE;
    (document.head || document.documentElement).appendChild(style);
  }

  function versionChip() {
    for (const chip of document.querySelectorAll('.chip.b')) {
      if (chip.textContent.includes('Webversion')) chip.textContent = `${OS} \u00b7 ${VER}`;
    }
  }

  // ---- texts: no browsers, no other platforms, this platform's version

  /** @type {Array<[RegExp, string]>} */
  const REWRITES = [
    [/Version 1\.0(\.[01])?(?![.\d])/g, `Version ${VER}`],
    [/(Version [0-9.]+) \u00b7 (Web|Browser)\b/g, `$1 \u00b7 ${OS}`],
    [/Webversion[.:]\s*/g, ''],
    [/ Die Mac-App [^.]*\./g, ''],
    [/in (diesem|deinem) Browser/g, 'auf diesem PC'],
    [/ im Browser/g, ' in der App'],
    [/ \(Internet oder Browser blockiert die Anfrage\)/g, ' (bitte Internet pr\u00fcfen)'],
    [/ und Chrome oder Safari nutzen/g, ''],
    [new RegExp(`\u00b7 ${OS} \u00b7 macOS`, 'g'), `\u00b7 ${OS}`],
    [new RegExp(`\u00b7 macOS \u00b7 ${OS}`, 'g'), `\u00b7 ${OS}`],
    [/^(\s*)(Web|Browser|macOS) \u00b7 (\d+\.\d+(\.\d+)?)(\s*)$/, `$1${OS} \u00b7 ${VER}$5`],
    [/Browser-Version/g, `${OS}-Version`],
    [/\s*[^.!?\n]*Mac-App[^.!?\n]*[.!?]/g, ''],
  ];

  /** @param {Node} root */
  function fix(root) {
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const before = node.nodeValue ?? '';
      const after = REWRITES.reduce((text, [pattern, by]) => text.replace(pattern, by), before);
      if (after !== before) node.nodeValue = after;
    }
  }

  function rewriteTexts() {
    if (!document.body) return;
    fix(document.body);
    new MutationObserver((records) => {
      for (const record of records) {
        for (const node of record.addedNodes) {
          if (node.nodeType === Node.ELEMENT_NODE) fix(node);
          else if (node.nodeType === Node.TEXT_NODE && node.parentNode) fix(node.parentNode);
        }
      }
    }).observe(document.body, { childList: true, subtree: true });
  }

  // ---- the imitation window frame

  const RED_DOT = 'rgb(255, 95, 87)';
  const FLAT = [['border-radius', '0'], ['box-shadow', 'none'], ['max-width', 'none'], ['width', '100%'], ['margin', '0']];

  function chrome() {
    try {
      const body = document.body;
      const dots = [...body.querySelectorAll('*')].filter(
        (el) => getComputedStyle(el).backgroundColor === RED_DOT && el.getBoundingClientRect().width <= 16);
      for (const dot of dots) {
        const row = dot.parentElement;
        if (row && row.children.length <= 4) row.style.setProperty('display', 'none', 'important');
        // The dot itself is too small to be the frame: the search starts above it.
        for (let el = dot.parentElement; el && el !== body; el = el.parentElement) {
          const look = getComputedStyle(el);
          const framed = parseFloat(look.borderTopLeftRadius) > 0 || look.boxShadow !== 'none';
          if (!framed || el.getBoundingClientRect().width <= 500) continue;
          for (const [name, value] of FLAT) el.style.setProperty(name, value, 'important');
        }
      }
      body.style.setProperty('padding', '0', 'important');
      body.style.setProperty('margin', '0', 'important');
    } catch {
      // the frame stays as the page drew it
    }
  }

  // ---- logo, playback

  /** @param {Event} e */
  function logoClick(e) {
    if (!(e.target instanceof Element) || !e.target.closest('.obl')) return;
    e.stopPropagation();
    if (e.defaultPrevented) return; // the link interception has opened the logo's own link
    e.preventDefault();
    openExt(SITE);
  }

  /** @param {Event} e */
  function singlePlayback(e) {
    const playing = e.target;
    if (!(playing instanceof HTMLMediaElement)) return;
    for (const media of document.querySelectorAll('audio, video')) {
      if (media instanceof HTMLMediaElement && media !== playing && !media.paused) media.pause();
    }
  }

  /**
   * A plain word-mark image near the top of the page, outside footers and logos.
   * @param {HTMLImageElement} img
   */
  function isWordMark(img) {
    if (img.closest('.obl, .f, footer')) return false;
    const box = img.getBoundingClientRect();
    if (!(box.height > 0) || !(box.top < 140)) return false;
    const src = img.getAttribute('src') || '';
    return src.includes('logo-word-white') || (src.startsWith('data:image') && box.width / box.height > 3.5);
  }

  // Gives a page whose logo is a plain image the turning logo of the family.
  function logoSpin() {
    if (document.querySelector('.obl')) return;
    const word = [...document.images].find(isWordMark);
    if (!word || !word.parentNode) return;
    const h = word.getBoundingClientRect().height || 14;
    const src = word.getAttribute('src') || '';
    const box = document.createElement('span');
    box.className = 'obl';
    const flip = document.createElement('span');
    flip.className = 'flip';
    box.appendChild(flip);
    word.parentNode.insertBefore(box, word);
    flip.appendChild(word);
    word.classList.add('face', 'word');
    word.style.height = `${h}px`;
    const mark = document.createElement('img');
    mark.className = 'face mark';
    mark.alt = '';
    mark.style.height = `${0.72 * h}px`;
    mark.src = src.includes('logo-word-white') ? src.replace('logo-word-white', 'logo-mark-white') : '/assets/logo-mark-white.png';
    flip.appendChild(mark);
    box.addEventListener('pointerenter', () => {
      box.classList.remove('ob-unspin');
      box.classList.add('ob-spin');
    });
    box.addEventListener('pointerleave', () => {
      if (!box.classList.contains('ob-spin')) return;
      box.classList.remove('ob-spin');
      void box.offsetWidth; // restart the turn-back animation
      box.classList.add('ob-unspin');
    });
  }

  function desktop() {
    addStyle();
    versionChip();
    rewriteTexts();
    chrome();
    setTimeout(chrome, 600);
    document.addEventListener('click', logoClick, true);
    document.addEventListener('play', singlePlayback, true);
    logoSpin();
    setTimeout(logoSpin, 800);
    setTimeout(logoSpin, 2500);
    document.addEventListener('click', () => setTimeout(logoSpin, 300));
  }

  const startDesktop = () => {
    if (!window.__vexloCanvasApp) desktop();
  };
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', startDesktop, { once: true });
  else startDesktop();
})();
