// The page side of the command bridge, the same for every backend. Evaluates to a function of
// the window's label and a transport; calling it defines window.__QUILLO_BRIDGE__.
//
// The transport carries the bytes and nothing else:
//   transport.call(cmd, args)  resolves with the core's answer {"ok": VALUE} or {"err": VALUE},
//                              or rejects when the call could not be made;
//   transport.start(deliver)   starts the flow of messages from the core; deliver(message) is
//                              called with each one, {"event", "payload"} or {"channel", "message"}.
(function (label, transport) {
  "use strict";
  const listeners = new Map();
  const channels = new Map();
  let nextChannel = 1;
  const text = (e) => (e && e.message ? e.message : String(e));
  const deliver = (m) => {
    if (!m || typeof m !== "object") return;
    if ("channel" in m) {
      const onMessage = channels.get(m.channel);
      if (onMessage) onMessage(m.message);
      return;
    }
    const set = listeners.get(m.event);
    if (!set) return;
    for (const handler of [...set]) {
      try {
        handler(m.payload);
      } catch (err) {
        console.error(err);
      }
    }
  };
  const bridge = {
    windowLabel: label,
    async invoke(cmd, args) {
      let body;
      try {
        body = await transport.call(cmd, args === undefined ? {} : args);
      } catch (e) {
        throw text(e);
      }
      if (body && typeof body === "object" && "ok" in body) return body.ok;
      throw body && typeof body === "object" && "err" in body ? body.err : "the bridge gave no answer";
    },
    listen(event, handler) {
      let set = listeners.get(event);
      if (!set) {
        set = new Set();
        listeners.set(event, set);
      }
      const entry = (payload) => handler(payload);
      set.add(entry);
      return () => {
        set.delete(entry);
      };
    },
    createChannel(onMessage) {
      const id = nextChannel++;
      channels.set(id, onMessage);
      return {
        id,
        ref: "__CHANNEL__:" + id,
        close() {
          channels.delete(id);
        },
      };
    },
  };
  // Drag regions. The page marks the strips the window is moved by with data-drag-region;
  // WebKitGTK ignores the app-region style, so a primary press there (on no control inside
  // it) asks the desktop to start a move with that press, and a double press toggles
  // maximised. The desktop starts a move only while a real press is held.
  const CONTROLS = "button, a, input, select, textarea, [role='button'], [data-no-drag]";
  const onPress = (event) => {
    const target = event.target;
    if (event.button !== 0 || !target || typeof target.closest !== "function") return;
    if (!target.closest("[data-drag-region]") || target.closest(CONTROLS)) return;
    const cmd = event.detail === 2 ? "plugin:window|internal_toggle_maximize" : "plugin:window|start_dragging";
    bridge.invoke(cmd).catch(() => {});
  };
  if (typeof window.addEventListener === "function") window.addEventListener("mousedown", onPress, true);
  Object.defineProperty(window, "__QUILLO_BRIDGE__", {
    value: Object.freeze(bridge),
    writable: false,
    configurable: false,
  });
  transport.start(deliver);
})
