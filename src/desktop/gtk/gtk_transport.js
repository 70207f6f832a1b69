// The GTK backend's bridge transport: calls are messages to the web view's script-message
// handler `quillo`, answered through its reply; the core's messages arrive through
// window.__QUILLO_DELIVER__, which the core calls with evaluate_javascript. Evaluates to a
// function that makes the transport object the bridge shim is given.
(function () {
  "use strict";
  const handler = window.webkit.messageHandlers.quillo;
  let deliver = null;
  const early = [];
  Object.defineProperty(window, "__QUILLO_DELIVER__", {
    value: (m) => {
      if (deliver) deliver(m);
      else early.push(m);
    },
    writable: false,
    configurable: false,
  });
  return {
    start(d) {
      deliver = d;
      for (const m of early.splice(0)) d(m);
    },
    async call(cmd, args) {
      const text = await handler.postMessage(JSON.stringify({ cmd, args }));
      return JSON.parse(text);
    },
  };
})
