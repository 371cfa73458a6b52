// Page side of the shell bridge. The shell injects this function expression,
// called with a per-launch token and what it knows about this machine, at
// document start into every top-frame document of the app origin. The token
// lives only in this closure: frames and other scripts cannot post calls the
// shell would accept.
(function installShellBridge(/** @type {string} */ token, /** @type {object|null} */ info) {
  'use strict';
  if (window.top !== window || window.__shellBridge) return;

  // Taken before any page script runs, so later changes to these globals
  // cannot see or alter what is posted.
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const PromiseCtor = Promise;
  const webkitChannel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.vexlo;
  const webviewChannel = window.chrome && window.chrome.webview;

  /** @param {unknown} error */
  const errorText = (error) =>
    String((error && typeof error === 'object' && 'message' in error && error.message) || error);

  /** @type {Map<number, {resolve: (v: unknown) => void, reject: (e: unknown) => void}>} */
  const pending = new Map();
  let lastId = 0;

  /**
   * Settles the call a reply text belongs to; unknown or unreadable replies are dropped.
   * @param {string} text
   */
  function settle(text) {
    let reply;
    try {
      reply = parse(text);
    } catch {
      return;
    }
    const call = reply && pending.get(reply.id);
    if (!call) return;
    pending.delete(reply.id);
    if (reply.ok) call.resolve(reply.value);
    else call.reject(reply.error);
  }

  /** @param {number} id @param {string} error */
  function fail(id, error) {
    const call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    call.reject(error);
  }

  // WebKitGTK answers through the promise of postMessage; WebView2 answers with
  // a message event. Both carry the same {id, ok, value | error} text.
  /** @type {(id: number, text: string) => void} */
  const post = webkitChannel
    ? (id, text) => webkitChannel.postMessage(text).then(
        (reply) => { settle(reply); fail(id, 'Die Shell hat nicht geantwortet'); },
        (error) => fail(id, errorText(error)))
    : webviewChannel
      ? (id, text) => webviewChannel.postMessage(text)
      : (id) => fail(id, 'Die Shell-Verbindung fehlt');
  if (!webkitChannel && webviewChannel) webviewChannel.addEventListener('message', (event) => settle(event.data));

  /**
   * Calls a native command.
   * @param {string} cmd command name
   * @param {object} args argument record
   * @returns {Promise<unknown>} the command's result; rejects with an error text
   */
  function invoke(cmd, args) {
    return new PromiseCtor((resolve, reject) => {
      const id = ++lastId;
      let text;
      try {
        text = stringify({ id, cmd, args, token });
      } catch (error) {
        reject('Die Argumente lassen sich nicht übertragen: ' + errorText(error));
        return;
      }
      pending.set(id, { resolve, reject });
      post(id, text);
    });
  }

  // Notices the shell pushes on its own (page reloaded, download ended). Those
  // that arrive before the page listens are kept for its first listener.
  /** @type {Array<(notice: object) => void>} */
  const listeners = [];
  /** @type {object[]} */
  const early = [];

  /** @param {(notice: object) => void} listener @param {object} notice */
  function deliver(listener, notice) {
    try {
      listener(notice);
    } catch (error) {
      console.error('shell notice:', error);
    }
  }

  /**
   * Calls `listener` with every notice the shell pushes from now on, and with
   * those it pushed before anyone listened.
   * @param {(notice: object) => void} listener
   */
  function listen(listener) {
    listeners.push(listener);
    for (const notice of early.splice(0)) deliver(listener, notice);
  }

  Object.defineProperty(window, '__shellNotice', {
    value: (/** @type {object} */ notice) => {
      if (!listeners.length) early.push(notice);
      for (const listener of listeners) deliver(listener, notice);
    },
    enumerable: false,
    configurable: false,
    writable: false,
  });

  /**
   * @template T
   * @param {T} value
   * @returns {T}
   */
  function deepFreeze(value) {
    if (value && typeof value === 'object') {
      for (const member of Object.values(value)) deepFreeze(member);
      Object.freeze(value);
    }
    return value;
  }

  Object.defineProperty(window, '__shellBridge', {
    value: Object.freeze({ invoke, listen, info: deepFreeze(info) }),
    enumerable: false,
    configurable: false,
    writable: false,
  });

  const opensOutside = /^(https?|mailto|tel):/i;

  /**
   * @param {EventTarget} node
   * @returns {node is HTMLAnchorElement | HTMLAreaElement}
   */
  const isLink = (node) =>
    (node instanceof HTMLAnchorElement || node instanceof HTMLAreaElement) && node.hasAttribute('href');

  // Links that ask for a new window (target _blank, or Ctrl/Shift held) open in
  // the system browser: this window never spawns another.
  window.addEventListener('click', (event) => {
    if (event.button !== 0 || event.metaKey || event.altKey || event.defaultPrevented) return;
    const link = event.composedPath().find(isLink);
    if (!link) return;
    if (link.target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    if (!opensOutside.test(link.href)) return;
    event.preventDefault();
    invoke('open_external', { url: link.href }).catch((error) => console.error('open_external:', error));
  }, false);
})
