// The headless core over its bridge protocol: start-up creates the data, the pages and the
// bridge answer, events stream, a stored timer and half-sent writes survive a crash, an exit
// request saves the running timer, and a second start hands over to the first.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, describe, it } from "node:test";
import { recordingOpener } from "./browser.mjs";

const bin = process.env.QUILLO_BIN;
const homes = [];

function freshHome() {
  const home = mkdtempSync(join(tmpdir(), "quillo-e2e-"));
  homes.push(home);
  return home;
}

function envFor(home) {
  return {
    ...process.env,
    // A URL the core opens goes to a recording stand-in, never to the machine's browser.
    PATH: `${recordingOpener(home).path}:${process.env.PATH ?? "/usr/bin:/bin"}`,
    HOME: home,
    XDG_DATA_HOME: join(home, "data"),
    XDG_CONFIG_HOME: join(home, "config"),
    XDG_CACHE_HOME: join(home, "cache"),
    SENTRY_DSN: "",
  };
}

const dbPath = (home) => join(home, "data", "com.hourlens.app", "hourlens.db");
const sql = (home, query) => execFileSync("sqlite3", [dbPath(home), query], { encoding: "utf8" }).trim();

/** Starts `quillo --headless` and resolves once its bridge line arrived. */
function startCore(home, extraArgs = []) {
  return new Promise((resolve, reject) => {
    const child = spawn(bin, ["--headless", ...extraArgs], { env: envFor(home), stdio: ["ignore", "pipe", "pipe"] });
    let out = "";
    let err = "";
    const exited = new Promise((done) => child.on("exit", (code, signal) => done({ code, signal })));
    child.stderr.on("data", (d) => (err += d));
    child.stdout.on("data", (d) => {
      out += d;
      const m = out.match(/^bridge: (http:\/\/127\.0\.0\.1:\d+\/) token=([0-9a-f]{32})$/m);
      if (m) {
        resolve({
          child,
          url: m[1],
          token: m[2],
          exited,
          output: () => out + err,
          kill: () => child.kill("SIGKILL"),
        });
      }
    });
    child.on("exit", (code) => reject(new Error(`core ended (${code}) before its bridge line:\n${out}${err}`)));
  });
}

async function invoke(core, cmd, args = {}, label = "main") {
  const response = await fetch(new URL(`ipc/${label}`, core.url), {
    method: "POST",
    headers: { Authorization: `Bearer ${core.token}`, "Content-Type": "application/json" },
    body: JSON.stringify({ cmd, args }),
  });
  assert.equal(response.status, 200);
  return response.json();
}

/** Opens the window's event stream; `next(pred)` resolves with the first matching message. */
async function events(core, label = "main") {
  const controller = new AbortController();
  const response = await fetch(new URL(`events/${label}?token=${core.token}`, core.url), { signal: controller.signal });
  assert.equal(response.status, 200);
  const reader = response.body.getReader();
  const decoder = new TextDecoder();
  let buffer = "";
  const seen = [];
  const waiters = [];
  (async () => {
    try {
      for (;;) {
        const { value, done } = await reader.read();
        if (done) return;
        buffer += decoder.decode(value, { stream: true });
        let cut;
        while ((cut = buffer.indexOf("\n\n")) >= 0) {
          const block = buffer.slice(0, cut);
          buffer = buffer.slice(cut + 2);
          const data = block
            .split("\n")
            .filter((l) => l.startsWith("data:"))
            .map((l) => l.slice(5).trimStart())
            .join("\n");
          if (!data) continue;
          const message = JSON.parse(data);
          seen.push(message);
          for (const w of [...waiters]) {
            if (w.pred(message)) {
              waiters.splice(waiters.indexOf(w), 1);
              w.resolve(message);
            }
          }
        }
      }
    } catch {
      // aborted
    }
  })();
  return {
    next(pred) {
      const found = seen.find(pred);
      if (found) return Promise.resolve(found);
      return new Promise((resolve) => waiters.push({ pred, resolve }));
    },
    close: () => controller.abort(),
  };
}

after(() => {
  for (const home of homes) rmSync(home, { recursive: true, force: true });
});

describe("quillo --headless over the bridge protocol", { skip: !bin || !existsSync(bin) }, () => {
  it("creates its data folder and database, serves both pages and answers calls", async () => {
    const home = freshHome();
    const core = await startCore(home);
    try {
      assert.ok(existsSync(dbPath(home)), "hourlens.db created");
      for (const [path, label] of [["main/", "main"], ["tray-popover/", "tray-popover"]]) {
        const page = await fetch(new URL(path, core.url));
        assert.equal(page.status, 200);
        const html = await page.text();
        assert.match(html, /__QUILLO_BRIDGE__/);
        assert.ok(html.includes(JSON.stringify(label)), `${label} page names its window`);
      }
      assert.deepEqual(await invoke(core, "get_timer_state"), {
        ok: { comment: null, isRunning: false, issueId: null, issueKey: null, startedAt: null },
      });
      assert.deepEqual(await invoke(core, "get-timer-state"), { err: "Command get-timer-state not found" });
      assert.deepEqual(await invoke(core, "update_timer_start", { startedAtMs: 1.5 }), {
        err: "invalid args `startedAtMs` for command `update_timer_start`: invalid type: floating point 1.5, expected a 64-bit signed integer",
      });
      assert.deepEqual(await invoke(core, "get_pending_writes_summary", { app: "ignored" }), {
        ok: { count: 0, failed: 0, held: false },
      });
    } finally {
      core.kill();
    }
  });

  it("listens on the port that --bridge-port names", async () => {
    const port = await new Promise((resolve) => {
      const probe = createServer().listen(0, "127.0.0.1", () => {
        const { port: free } = probe.address();
        probe.close(() => resolve(free));
      });
    });
    const core = await startCore(freshHome(), ["--bridge-port", String(port)]);
    try {
      assert.equal(core.url, `http://127.0.0.1:${port}/`);
      assert.equal((await invoke(core, "get_timer_state")).ok.isRunning, false);
    } finally {
      core.kill();
    }
  });

  it("refuses calls without the token and from foreign origins", async () => {
    const core = await startCore(freshHome());
    try {
      const body = JSON.stringify({ cmd: "get_timer_state", args: {} });
      const missing = await fetch(new URL("ipc/main", core.url), { method: "POST", body });
      assert.equal(missing.status, 401);
      const wrong = await fetch(new URL("ipc/main", core.url), {
        method: "POST",
        body,
        headers: { Authorization: `Bearer ${"0".repeat(32)}` },
      });
      assert.equal(wrong.status, 401);
      const foreign = await fetch(new URL("ipc/main", core.url), {
        method: "POST",
        body,
        headers: { Authorization: `Bearer ${core.token}`, Origin: "http://evil.example" },
      });
      assert.equal(foreign.status, 403);
      const stream = await fetch(new URL("events/main", core.url));
      assert.equal(stream.status, 401);
    } finally {
      core.kill();
    }
  });

  it("streams the events of a worklog change", async () => {
    const core = await startCore(freshHome());
    const stream = await events(core);
    try {
      const started = Date.now() - 3_600_000;
      assert.deepEqual(
        await invoke(core, "create_worklog", { issueId: "10001", startedAtMs: started, durationSec: 900, comment: "e2e" }),
        { ok: null },
      );
      const saved = await stream.next((m) => m.event === "worklog-saved");
      assert.equal(saved.payload, started);
      const pending = await stream.next((m) => m.event === "pending-writes-changed");
      assert.equal(typeof pending.payload.count, "number");
    } finally {
      stream.close();
      core.kill();
    }
  });

  it("restores a stored timer and re-queues writes left in flight after a crash", async () => {
    const home = freshHome();
    const first = await startCore(home);
    const startedAt = Date.now() - 600_000;
    assert.deepEqual(
      await invoke(first, "start_timer", { issueKey: "QU-1", issueId: "10001", startedAtMs: startedAt, comment: "kept" }),
      { ok: null },
    );
    assert.deepEqual(await invoke(first, "create_worklog", { issueId: "10001", startedAtMs: startedAt, durationSec: 60 }), {
      ok: null,
    });
    first.kill();
    await first.exited;
    sql(home, "UPDATE pending_writes SET status = 'in_flight', attempts = 2");

    const second = await startCore(home);
    try {
      assert.deepEqual(await invoke(second, "get_timer_state"), {
        ok: { comment: "kept", isRunning: true, issueId: "10001", issueKey: "QU-1", startedAt: startedAt },
      });
      const [status, attempts] = sql(home, "SELECT status, attempts FROM pending_writes").split("|");
      assert.notEqual(status, "in_flight");
      assert.ok(Number(attempts) >= 3, `attempts ${attempts}`);
    } finally {
      second.kill();
    }
  });

  for (const [name, cmd] of [
    ["the process plugin's exit", "plugin:process|exit"],
    ["quit_app", "quit_app"],
  ]) {
    it(`an exit request through ${name} stores the running timer's worklog and exits 0`, async () => {
      const home = freshHome();
      const core = await startCore(home);
      await invoke(core, "start_timer", { issueKey: "QU-2", issueId: "10002", startedAtMs: Date.now() - 180_000 });
      const answer = invoke(core, cmd, cmd === "quit_app" ? {} : { code: 0 }).catch(() => null);
      const { code } = await core.exited;
      await answer;
      assert.equal(code, 0, core.output());
      assert.equal(sql(home, "SELECT COUNT(*) FROM active_timer"), "0");
      assert.equal(sql(home, "SELECT COUNT(*) FROM pending_writes WHERE op = 'create' AND issue_id = '10002'"), "1");
    });
  }

  it("a second start on the same data hands over to the first and exits 0", async () => {
    const home = freshHome();
    const core = await startCore(home);
    try {
      const second = spawn(bin, ["--headless"], { env: envFor(home), stdio: ["ignore", "pipe", "pipe"] });
      let out = "";
      second.stdout.on("data", (d) => (out += d));
      const code = await new Promise((done) => second.on("exit", done));
      assert.equal(code, 0);
      assert.doesNotMatch(out, /bridge:/);
      assert.deepEqual((await invoke(core, "get_timer_state")).ok.isRunning, false);
    } finally {
      core.kill();
    }
  });
});
