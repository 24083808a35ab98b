// Injected at document start into every page of the settings window. It defines the one global the
// page talks to the native side through, window.__PENDRA__. Commands and shell operations travel
// over the "pendra" script message channel, one answer each; events arrive as "pendra:event" DOM
// events that the native side dispatches only for listeners it has registered.
(() => {
  "use strict";
  if (window.__PENDRA__ || !window.webkit || !window.webkit.messageHandlers.pendra) return;
  const channel = window.webkit.messageHandlers.pendra;
  const DRAG_REGION = "data-pendra-drag-region";

  // An answer comes as JSON text, parsed here: an object carried across by WebKit itself would lose
  // the order of its keys. The native side rejects with an Error whose message is the answer's text;
  // the page gets the text. Arguments that cannot be sent reject the same way rather than throw.
  const call = (cmd, args) =>
    new Promise((resolve) => resolve(channel.postMessage({ cmd, args: args === undefined ? {} : args })))
      .then((answer) => JSON.parse(answer))
      .catch((error) => {
        throw typeof error?.message === "string" ? error.message : error;
      });
  const shell = (operation, args) => call(`shell:${operation}`, args).then(() => undefined);

  const handlers = new Map();  // listener id -> handler
  let lastListenerId = 0;
  window.addEventListener("pendra:event", (event) => {
    const { event: name, ids, payload } = event.detail;
    for (const id of ids) {
      const handler = handlers.get(id);
      if (handler) handler({ event: name, id, payload });
    }
  });

  const listen = (event, handler) => {
    const id = ++lastListenerId;
    // Registered before the native side knows the id, so no event can arrive without its handler.
    handlers.set(id, handler);
    return shell("event.listen", { event, id }).then(
      () => () => {
        if (!handlers.delete(id)) return;
        shell("event.unlisten", { event, id }).catch(() => {});
      },
      (error) => {
        handlers.delete(id);
        throw error;
      });
  };

  // A primary press on an element that itself carries the marker moves the window; a double click
  // asks for the maximise toggle.
  document.addEventListener("mousedown", (event) => {
    if (event.button !== 0 || !(event.target instanceof Element) || !event.target.hasAttribute(DRAG_REGION)) return;
    event.preventDefault();
    shell(event.detail === 2 ? "window.toggle_maximize" : "window.start_dragging").catch(() => {});
  });

  Object.defineProperty(window, "__PENDRA__", {
    value: Object.freeze({
      invoke: (name, args) => call(String(name), args),
      listen,
      window: Object.freeze({
        hide: () => shell("window.hide"),
        show: () => shell("window.show"),
        setFocus: () => shell("window.set_focus"),
        startDragging: () => shell("window.start_dragging"),
      }),
    }),
    enumerable: false,
    configurable: false,
    writable: false,
  });
})();
