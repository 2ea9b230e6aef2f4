#include "shell/page_interface_script.hpp"

namespace mizzlet::shell {

// Installed at document start in every frame of every page. The window label arrives in
// window.__MIZZLET_LABEL__ from the script injected just before this one.
const char* const kPageInterfaceScript = R"JS(
(() => {
  if (window.__MIZZLET__ || !window.webkit || !window.webkit.messageHandlers ||
      !window.webkit.messageHandlers.mizzlet) return;
  const label = window.__MIZZLET_LABEL__;
  const channel = window.webkit.messageHandlers.mizzlet;
  const pending = new Map();
  const handlers = new Map();  // event name -> Map(listener id -> handler)
  const seen = new Set();  // the numbers of the last events run, oldest first
  let nextCall = 1;
  let nextListener = 1;

  const call = (message) => new Promise((resolve, reject) => {
    const id = nextCall++;
    // The id goes first, so the shell can answer even a message it cannot read. Arguments
    // that have no JSON form (a BigInt, a cycle) throw here and reject before anything is sent.
    const text = JSON.stringify({ id, ...message });
    pending.set(id, { resolve, reject });
    channel.postMessage(text);
  });
  const core = (module, op, args = {}) => call({ kind: 'core', module, op, args });

  Object.defineProperty(window, '__MIZZLET_INTERNAL__', {
    value: Object.freeze({
      settle(id, ok, value) {
        const p = pending.get(id);
        if (!p) return;
        pending.delete(id);
        if (ok) p.resolve(value); else p.reject(value);
      },
      // `n`: the event's own number. The shell sends an event again when WebKit reports it
      // failed, which it may do for one that ran: a number already seen is not run twice.
      dispatch(event, payload, n) {
        if (Number.isFinite(n)) {
          if (seen.has(n)) return;
          seen.add(n);
          if (seen.size > 512) seen.delete(seen.values().next().value);
        }
        const byId = handlers.get(event);
        if (!byId) return;
        for (const handler of [...byId.values()]) {
          try { handler({ event, payload }); } catch (e) { console.error(e); }
        }
      },
    }),
  });

  const listen = async (event, handler) => {
    await core('event', 'listen', { event });
    const id = nextListener++;
    if (!handlers.has(event)) handlers.set(event, new Map());
    handlers.get(event).set(id, handler);
    return () => {
      const byId = handlers.get(event);
      if (byId) byId.delete(id);
      core('event', 'unlisten', { event, id }).catch(() => {});
    };
  };

  const api = {
    invoke: (cmd, args = {}) => call({ kind: 'invoke', cmd, args: args ?? {} }),
    core,
    listen,
    emit: (event, payload = null) => core('event', 'emit', { event, payload }),
    emitTo: (target, event, payload = null) => core('event', 'emit_to', { target, event, payload }),
    window: Object.freeze({
      label,
      outerPosition: () => core('window', 'outer_position'),
      innerSize: () => core('window', 'inner_size'),
      scaleFactor: () => core('window', 'scale_factor'),
      setPosition: (position) => core('window', 'set_position', { x: position.x, y: position.y }),
      setSize: (size) => core('window', 'set_size', { width: size.width, height: size.height }),
      close: () => core('window', 'close'),
      hide: () => core('window', 'hide'),
      show: () => core('window', 'show'),
      setFocus: () => core('window', 'set_focus'),
      startDragging: () => core('window', 'start_dragging'),
      theme: () => core('window', 'theme'),
      onMoved: (cb) => listen('mizzlet://moved', (e) => cb(e.payload)),
      onThemeChanged: (cb) => listen('mizzlet://theme-changed', (e) => cb(e.payload)),
    }),
    monitors: Object.freeze({
      current: () => core('window', 'current_monitor'),
      primary: () => core('window', 'primary_monitor'),
      all: () => core('window', 'available_monitors'),
    }),
  };
  Object.defineProperty(window, '__MIZZLET__', { value: Object.freeze(api) });
})();
)JS";

}  // namespace mizzlet::shell
