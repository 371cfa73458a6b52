/* Zoom indicator: after the page zoom changes, shows the level at the top right for a moment.
   A plain script, shared by the family's pages; it installs itself. */
(function () {
  'use strict';

  var LEVELS = [25, 33, 50, 63, 67, 75, 80, 85, 90, 100, 110, 115, 125, 150, 175, 200, 250, 300, 400, 500];
  var HIDE_MS = 1800;

  /* The table entry nearest to the measured percentage; on a tie 100 wins when it is one of
     the nearest, otherwise the lower level. */
  function zoomLevel(pct) {
    var best = LEVELS[0];
    var bestD = Math.abs(pct - best);
    for (var i = 1; i < LEVELS.length; i++) {
      var d = Math.abs(pct - LEVELS[i]);
      if (d < bestD - 1e-9 || (Math.abs(d - bestD) <= 1e-9 && LEVELS[i] === 100)) {
        best = LEVELS[i];
        bestD = d;
      }
    }
    return best;
  }

  function currentLevel() {
    var inner = window.innerWidth;
    return zoomLevel(inner > 0 ? window.outerWidth / inner * 100 : 100);
  }

  var CSS =
    '.ob-zoomhud{position:fixed;top:calc(env(safe-area-inset-top,0px) + 14px);right:16px;z-index:100000;' +
    'display:flex;align-items:center;gap:8px;padding:7px 12px 7px 10px;border-radius:999px;' +
    'background:rgba(24,24,24,.78);-webkit-backdrop-filter:saturate(180%) blur(16px);backdrop-filter:saturate(180%) blur(16px);' +
    'border:1px solid rgba(255,255,255,.12);color:#fff;font:11px/1.2 "Benzin","Helvetica Neue",Helvetica,Arial,sans-serif;' +
    'letter-spacing:.08em;pointer-events:none;opacity:0;transform:translateY(-6px);' +
    'transition:opacity .3s cubic-bezier(.22,.61,.36,1),transform .3s cubic-bezier(.22,.61,.36,1);box-sizing:border-box}' +
    '.ob-zoomhud.on{opacity:1;transform:none}' +
    '.ob-zoomhud .ob-zoomhud-dot{width:6px;height:6px;border-radius:50%;background:#8567ab;flex:none}' +
    '.ob-zoomhud .ob-zoomhud-note{font:10px/1.2 -apple-system,BlinkMacSystemFont,"Helvetica Neue",Arial,sans-serif;' +
    'letter-spacing:.02em;color:rgba(255,255,255,.55);text-transform:none}' +
    '@media print{.ob-zoomhud{display:none!important}}';

  /* Keeps the indicator at its own size when the page scales itself with CSS zoom. */
  function counterZoom(hud) {
    var z = parseFloat(getComputedStyle(document.documentElement).zoom);
    hud.style.zoom = isFinite(z) && z > 0 && z !== 1 ? String(1 / z) : '';
  }

  function install() {
    if (document.querySelector('.ob-zoomhud')) return;
    var style = document.createElement('style');
    style.textContent = CSS;
    document.head.appendChild(style);

    var hud = document.createElement('div');
    hud.className = 'ob-zoomhud';
    hud.id = 'ob-zoomhud';
    hud.setAttribute('aria-live', 'polite');
    var dot = document.createElement('span');
    dot.className = 'ob-zoomhud-dot';
    var value = document.createElement('span');
    value.className = 'ob-zoomhud-val';
    var note = document.createElement('span');
    note.className = 'ob-zoomhud-note';
    hud.appendChild(dot);
    hud.appendChild(value);
    hud.appendChild(note);
    document.body.appendChild(hud);
    counterZoom(hud);

    var level = currentLevel();
    var timer = 0;
    window.addEventListener('resize', function () {
      var now = currentLevel();
      if (now === level) return;
      level = now;
      value.textContent = now + ' %';
      note.textContent = now === 100 ? 'Standard' : now < 100 ? 'kleiner' : 'größer';
      counterZoom(hud);
      hud.classList.add('on');
      clearTimeout(timer);
      timer = setTimeout(function () { hud.classList.remove('on'); }, HIDE_MS);
    });
  }

  var fine = window.matchMedia && window.matchMedia('(pointer: fine)').matches;
  if (!fine || window.innerWidth <= 900) return;
  if (document.body) install();
  else document.addEventListener('DOMContentLoaded', install);
})();
