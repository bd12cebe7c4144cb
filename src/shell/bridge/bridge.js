// The page side of the command bridge. The shell injects it at document start into the top frame of the
// application's own pages; the key below exists nowhere else in the page.
(function () {
  'use strict';
  // WebKit's allow list matches the host only; the port is checked here.
  if (window.top !== window || window.location.origin !== __ARDENFELL_ORIGIN__) return;

  const KEY = __ARDENFELL_KEY__;
  const LABEL = __ARDENFELL_LABEL__;
  // Taken now, before any page script runs, so later changes to window.webkit cannot intercept calls.
  const handler = window.webkit.messageHandlers[__ARDENFELL_HANDLER__];
  const post = handler.postMessage.bind(handler);
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const warn = console.warn.bind(console);
  const logError = console.error.bind(console);
  const random = crypto.getRandomValues.bind(crypto);

  const callbacks = new Map(); // call id -> {resolve, reject}
  const listeners = new Map(); // event -> Map(listener id -> {target, handler})
  let nextListenerId = 1;

  // Random call ids, so an answer meant for a call of a previous page never settles a call of this one.
  function newCallId() {
    const word = new Uint32Array(1);
    do {
      random(word);
    } while (word[0] === 0 || callbacks.has(word[0]));
    return word[0];
  }

  function errorText(error) {
    if (typeof error === 'string') return error;
    if (error && typeof error.message === 'string') return error.message;
    return String(error);
  }

  function invoke(cmd, args) {
    return new Promise(function (resolve, reject) {
      const id = newCallId();
      let message;
      try {
        // The key comes first: the host checks it at the start of the text before it reads the rest.
        message = stringify({ key: KEY, id: id, cmd: String(cmd), args: args === undefined || args === null ? {} : args });
      } catch (error) {
        reject(errorText(error));
        return;
      }
      callbacks.set(id, { resolve: resolve, reject: reject });
      // The host acknowledges every message; a refusal rejects this promise.
      Promise.resolve(post(message)).catch(function (error) {
        if (callbacks.delete(id)) reject(errorText(error));
      });
    });
  }

  function answer(id, ok, json) {
    const callback = callbacks.get(id);
    if (!callback) {
      warn('[ardenfell] Couldn\'t find callback id ' + id + '. This happens when the page was reloaded while a command was running.');
      return;
    }
    callbacks.delete(id);
    let value;
    try {
      value = parse(json);
    } catch (error) {
      callback.reject(errorText(error));
      return;
    }
    if (ok) callback.resolve(value);
    else callback.reject(value);
  }

  function dispatch(event, windowLabel, json) {
    const forEvent = listeners.get(event);
    if (!forEvent || forEvent.size === 0) return;
    const payload = parse(json);
    for (const [id, listener] of Array.from(forEvent)) {
      if (listener.target !== null && listener.target !== windowLabel) continue;
      try {
        listener.handler({ event: event, windowLabel: windowLabel, payload: payload, id: id });
      } catch (error) {
        logError(error);
      }
    }
  }

  function listen(event, handler, target) {
    if (typeof handler !== 'function') return Promise.reject('the event handler must be a function');
    const name = String(event);
    const id = nextListenerId++;
    let forEvent = listeners.get(name);
    if (!forEvent) {
      forEvent = new Map();
      listeners.set(name, forEvent);
    }
    forEvent.set(id, { target: target === undefined || target === null ? null : String(target), handler: handler });
    return invoke('shell:event|listen', { event: name, target: target === undefined ? null : target, id: id }).then(
      function () {
        return id;
      },
      function (error) {
        forEvent.delete(id);
        throw error;
      }
    );
  }

  function unlisten(event, id) {
    const name = String(event);
    const forEvent = listeners.get(name);
    if (forEvent) {
      forEvent.delete(id);
      if (forEvent.size === 0) listeners.delete(name);
    }
    return invoke('shell:event|unlisten', { event: name, id: id }).then(function () {});
  }

  const bridge = Object.freeze({
    invoke: invoke,
    listen: listen,
    unlisten: unlisten,
    currentWindowLabel: LABEL,
    __answer: answer,
    __event: dispatch,
  });
  Object.defineProperty(window, '__ARDENFELL__', { value: bridge, writable: false, configurable: false, enumerable: false });
})();
