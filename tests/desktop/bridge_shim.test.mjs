// The page side of the bridge, run in a bare script context: the shim against a scripted
// transport, and the headless transport against scripted fetch and EventSource.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { describe, it } from "node:test";
import vm from "node:vm";

const source = (path) => readFileSync(new URL(`../../src/desktop/${path}`, import.meta.url), "utf8");
const SHIM = source("bridge_shim.js");
const HEADLESS = source("headless/headless_transport.js");

/** Runs the shim for `label` on `transport`; answers the bridge and the page's window. */
function loadShim(label, transport) {
  const window = {};
  const errors = [];
  const context = vm.createContext({ window, console: { error: (e) => errors.push(e) } });
  vm.runInContext(SHIM, context)(label, transport);
  return { bridge: window.__QUILLO_BRIDGE__, window, errors };
}

/** A transport whose answers the test sets; it records calls and keeps the deliver function. */
function scriptedTransport(answer) {
  const t = { calls: [], starts: 0, deliver: null };
  t.call = async (cmd, args) => {
    t.calls.push({ cmd, args });
    return answer(cmd, args);
  };
  t.start = (deliver) => {
    t.starts += 1;
    t.deliver = deliver;
  };
  return t;
}

describe("bridge shim", () => {
  it("defines a frozen bridge for the window and starts the transport once", () => {
    const t = scriptedTransport(() => ({ ok: null }));
    const { bridge, window } = loadShim("tray-popover", t);
    assert.equal(bridge.windowLabel, "tray-popover");
    assert.equal(t.starts, 1);
    assert.equal(typeof t.deliver, "function");
    assert.ok(Object.isFrozen(bridge));
    assert.throws(() => Object.defineProperty(window, "__QUILLO_BRIDGE__", { value: {} }), TypeError);
  });

  it("resolves ok answers and rejects the rest with the core's value", async () => {
    const answers = {
      answer: { ok: { a: 1 } },
      nothing: { ok: null },
      failure: { err: "Command nope not found" },
      "object error": { err: { code: 7 } },
      "no envelope": { value: 1 },
      "not an object": "text",
    };
    const t = scriptedTransport((cmd) => answers[cmd]);
    t.call = ((call) => async (cmd, args) => {
      if (cmd === "unreachable") throw new Error("connection refused");
      if (cmd === "rejects with text") throw "the core went away";
      return call(cmd, args);
    })(t.call);
    const { bridge } = loadShim("main", t);
    const cases = [
      ["answer", { resolves: { a: 1 } }],
      ["nothing", { resolves: null }],
      ["failure", { rejects: "Command nope not found" }],
      ["object error", { rejects: { code: 7 } }],
      ["no envelope", { rejects: "the bridge gave no answer" }],
      ["not an object", { rejects: "the bridge gave no answer" }],
      ["unreachable", { rejects: "connection refused" }],
      ["rejects with text", { rejects: "the core went away" }],
    ];
    for (const [cmd, expected] of cases) {
      const outcome = await bridge.invoke(cmd, { x: 1 }).then(
        (value) => ({ resolves: value }),
        (reason) => ({ rejects: reason }),
      );
      assert.deepEqual(outcome, expected, cmd);
    }
  });

  it("passes an empty object when the arguments are left out", async () => {
    const t = scriptedTransport(() => ({ ok: 1 }));
    const { bridge } = loadShim("main", t);
    await bridge.invoke("get_timer_state");
    await bridge.invoke("start_timer", { issueKey: "QA-1" });
    assert.deepEqual(JSON.parse(JSON.stringify(t.calls)), [
      { cmd: "get_timer_state", args: {} },
      { cmd: "start_timer", args: { issueKey: "QA-1" } },
    ]);
  });

  it("hands events to their listeners until they unlisten", () => {
    const t = scriptedTransport(() => ({ ok: null }));
    const { bridge, errors } = loadShim("main", t);
    const seen = [];
    const stop = bridge.listen("timer-changed", (p) => seen.push(["first", p]));
    bridge.listen("timer-changed", () => {
      throw new Error("listener failed");
    });
    bridge.listen("timer-changed", (p) => seen.push(["third", p]));
    bridge.listen("other", (p) => seen.push(["other", p]));
    t.deliver({ event: "timer-changed", payload: { isRunning: true } });
    stop();
    stop();
    t.deliver({ event: "timer-changed", payload: 2 });
    t.deliver({ event: "nobody-listens", payload: 3 });
    t.deliver(null);
    t.deliver("text");
    assert.deepEqual(JSON.parse(JSON.stringify(seen)), [
      ["first", { isRunning: true }],
      ["third", { isRunning: true }],
      ["third", 2],
    ]);
    assert.equal(errors.length, 2);
  });

  it("routes channel messages to their channel until it closes", () => {
    const t = scriptedTransport(() => ({ ok: null }));
    const { bridge } = loadShim("main", t);
    const one = [];
    const two = [];
    const first = bridge.createChannel((m) => one.push(m));
    const second = bridge.createChannel((m) => two.push(m));
    assert.deepEqual([first.id, first.ref, second.id, second.ref], [1, "__CHANNEL__:1", 2, "__CHANNEL__:2"]);
    t.deliver({ channel: 1, message: { synced: 1 } });
    t.deliver({ channel: 2, message: "b" });
    first.close();
    t.deliver({ channel: 1, message: { synced: 2 } });
    t.deliver({ channel: 9, message: "nobody" });
    assert.deepEqual(JSON.parse(JSON.stringify([one, two])), [[{ synced: 1 }], ["b"]]);
  });
});

/** The headless transport with scripted fetch and EventSource; answers it and what it touched. */
function loadHeadless(label, token, respond) {
  const seen = { fetches: [], sources: [] };
  class EventSource {
    constructor(url) {
      this.url = url;
      seen.sources.push(this);
    }
  }
  const fetch = async (url, init) => {
    seen.fetches.push({ url, init });
    return respond(url, init);
  };
  const context = vm.createContext({ EventSource, fetch, setTimeout, clearTimeout, encodeURIComponent, JSON });
  const transport = vm.runInContext(HEADLESS, context)(label, token);
  return { transport, seen };
}

/** An element as the shim sees it: its own selector matches and those of its ancestors. */
function element(...matching) {
  return { closest: (selector) => (matching.some((m) => selector.includes(m)) ? {} : null) };
}

describe("drag regions", () => {
  /** The shim in a window that records its listeners; answers the press function and the calls. */
  function pressable() {
    const handlers = {};
    const window = { addEventListener: (type, handler) => (handlers[type] = handler) };
    const t = scriptedTransport(() => ({ ok: null }));
    const context = vm.createContext({ window, console });
    vm.runInContext(SHIM, context)("main", t);
    const press = async (target, more = {}) => {
      handlers.mousedown({ button: 0, detail: 1, target, ...more });
      await new Promise((r) => setImmediate(r));
    };
    return { press, calls: t.calls };
  }

  // Each row: where the press lands, how, and the command it sends (null: none).
  const cases = [
    ["on the strip", element("[data-drag-region]"), {}, "plugin:window|start_dragging"],
    ["twice on the strip", element("[data-drag-region]"), { detail: 2 }, "plugin:window|internal_toggle_maximize"],
    ["on a button in the strip", element("[data-drag-region]", "button"), {}, null],
    ["on a field in the strip", element("[data-drag-region]", "input"), {}, null],
    ["outside any strip", element("div"), {}, null],
    ["with the secondary button", element("[data-drag-region]"), { button: 2 }, null],
    ["on a target that is no element", {}, {}, null],
  ];
  for (const [name, target, more, expected] of cases) {
    it(`a press ${name} sends ${expected ?? "nothing"}`, async () => {
      const { press, calls } = pressable();
      await press(target, more);
      assert.deepEqual(
        calls.map((c) => c.cmd),
        expected ? [expected] : [],
      );
    });
  }
});

describe("headless transport", () => {
  it("posts each call with the token once the event stream is open", async () => {
    const { transport, seen } = loadHeadless("tray-popover", "0123456789abcdef0123456789abcdef", () => ({
      status: 200,
      json: async () => ({ ok: 5 }),
    }));
    const delivered = [];
    transport.start((m) => delivered.push(m));
    assert.equal(seen.sources.length, 1);
    assert.equal(seen.sources[0].url, "/events/tray-popover?token=0123456789abcdef0123456789abcdef");
    const answer = transport.call("echo", { a: 1 });
    await new Promise((r) => setTimeout(r, 20));
    assert.equal(seen.fetches.length, 0);
    seen.sources[0].onopen();
    assert.deepEqual(await answer, { ok: 5 });
    assert.equal(seen.fetches.length, 1);
    const { url, init } = seen.fetches[0];
    assert.equal(url, "/ipc/tray-popover");
    assert.equal(init.method, "POST");
    assert.equal(init.headers.Authorization, "Bearer 0123456789abcdef0123456789abcdef");
    assert.equal(init.body, '{"cmd":"echo","args":{"a":1}}');
    seen.sources[0].onmessage({ data: '{"event":"e","payload":1}' });
    seen.sources[0].onmessage({ data: "not json" });
    assert.deepEqual(JSON.parse(JSON.stringify(delivered)), [{ event: "e", payload: 1 }]);
  });

  it("rejects with the status when the answer is not JSON", async () => {
    const { transport, seen } = loadHeadless("main", "t", () => ({
      status: 502,
      json: async () => {
        throw new SyntaxError("Unexpected token");
      },
    }));
    transport.start(() => {});
    seen.sources[0].onopen();
    await assert.rejects(transport.call("echo", {}), (reason) => reason === "bridge answered 502");
  });
});
