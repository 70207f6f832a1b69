// The headless server's bridge transport: calls are POST /ipc/{label} with the token, messages
// come on the event stream GET /events/{label}. Evaluates to a function of the label and token
// that makes the transport object the bridge shim is given.
(function (label, token) {
  "use strict";
  let open = false;
  let opened;
  const ready = new Promise((resolve) => {
    opened = resolve;
  });
  // Resolves once the stream is open, or after 3 s without it.
  const streamOpen = () =>
    open
      ? undefined
      : new Promise((resolve) => {
          const timer = setTimeout(resolve, 3000);
          ready.then(() => {
            clearTimeout(timer);
            resolve();
          });
        });
  return {
    start(deliver) {
      const source = new EventSource("/events/" + encodeURIComponent(label) + "?token=" + token);
      source.onopen = () => {
        open = true;
        opened();
      };
      source.onmessage = (e) => {
        let m;
        try {
          m = JSON.parse(e.data);
        } catch {
          return;
        }
        deliver(m);
      };
    },
    async call(cmd, args) {
      // Events and channel messages of this call travel on the stream: have it open first.
      await streamOpen();
      const response = await fetch("/ipc/" + encodeURIComponent(label), {
        method: "POST",
        headers: { Authorization: "Bearer " + token, "Content-Type": "application/json" },
        body: JSON.stringify({ cmd, args }),
      });
      try {
        return await response.json();
      } catch {
        throw "bridge answered " + response.status;
      }
    },
  };
})
