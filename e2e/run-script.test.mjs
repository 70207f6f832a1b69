// scripts/run --headless --demo against the built tree (QUILLO_RUN_BUILD: nothing is installed or
// built), in a throw-away HOME and XDG folders with ports of its own. The script alone is ended
// with each signal a person or the system sends (Ctrl-C's SIGINT, SIGTERM, a closed terminal's
// SIGHUP, SIGKILL, which the script cannot answer): every process it started ends (the program,
// the local account backend and whatever it runs, the demo Jira), their ports are free, and the
// next run starts on the same ports and folders. A folder a killed run left in the temporary
// folder is removed at the next start.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { existsSync, mkdirSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { after, describe, it } from "node:test";
import { rootClusterFolder } from "../backend/local/cluster.mjs";
import { BRIDGE_LINE, freePort, tempFolder } from "./browser.mjs";
import { until } from "./shell-world.mjs";

const root = join(dirname(fileURLToPath(import.meta.url)), "..");
const build = dirname(dirname(dirname(process.env.QUILLO_BIN)));
const START_MS = 90000;
const END_MS = 30000;

/** Process id -> parent id and state, from /proc. */
function processTable() {
  const table = new Map();
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, "utf8");
      // The name in parentheses may hold spaces: the fields after its closing one.
      const [state, ppid] = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      table.set(Number(name), { ppid: Number(ppid), state });
    } catch {
      // ended while the table was read
    }
  }
  return table;
}

/** Every process below `pid`, with its program name. */
function descendants(pid) {
  const table = processTable();
  const found = [];
  const queue = [pid];
  while (queue.length > 0) {
    const parent = queue.shift();
    for (const [child, { ppid }] of table)
      if (ppid === parent) {
        let comm = "";
        try {
          comm = readFileSync(`/proc/${child}/comm`, "utf8").trim();
        } catch {
          // ended meanwhile
        }
        found.push({ pid: child, comm });
        queue.push(child);
      }
  }
  return found;
}

/** Whether a process still runs (a zombie has ended; only its parent has not collected it yet). */
function running(pid) {
  const entry = processTable().get(pid);
  return entry !== undefined && entry.state !== "Z";
}

/** Whether a port on 127.0.0.1 can be listened on. */
async function portFree(port) {
  const server = createServer();
  const free = await new Promise((resolve) => {
    server.once("error", () => resolve(false));
    server.listen(port, "127.0.0.1", () => resolve(true));
  });
  if (free) await new Promise((r) => server.close(r));
  return free;
}

describe("scripts/run leaves nothing behind", () => {
  // A run a failed check left going: the script and what it started, ended by their ids.
  const live = new Set();
  after(async () => {
    for (const run of live) {
      run.child.kill("SIGKILL");
      for (const p of run.started) if (running(p.pid)) process.kill(p.pid, "SIGKILL");
      await run.exited;
    }
  });
  const home = tempFolder("quillo-run-script-");
  after(() => home.remove());
  const folders = Object.fromEntries(
    ["home", "data", "config", "state", "cache", "tmp"].map((name) => {
      const path = join(home.path, name);
      mkdirSync(path, { recursive: true });
      return [name, path];
    }),
  );
  // Run as root, the backend keeps the cluster of this test's (unreachable) folder elsewhere.
  after(() => rmSync(rootClusterFolder(join(folders.data, "quillo-local-backend")), { recursive: true, force: true }));
  let ports;
  let env;

  /** Starts the script; resolves once the program printed its bridge line. */
  async function startRun() {
    const child = spawn("bash", [join(root, "scripts", "run"), "--headless", "--demo", "--bridge-port", String(ports.bridge)], {
      cwd: root,
      env,
      stdio: ["ignore", "pipe", "pipe"],
    });
    let out = "";
    child.stdout.on("data", (d) => (out += d));
    child.stderr.on("data", (d) => (out += d));
    const exited = new Promise((r) => child.once("exit", (code, signal) => r({ code, signal })));
    const run = { child, exited, started: [] };
    live.add(run);
    let ended = null;
    void exited.then((e) => (ended = e));
    await until("the program's bridge line", () => {
      if (ended) throw new Error(`scripts/run ended (${JSON.stringify(ended)}) before the program started:\n${out}`);
      return BRIDGE_LINE.test(out);
    }, START_MS);
    run.started = descendants(child.pid);
    return run;
  }

  it("ends everything it started on each signal, and the next run starts", async () => {
    ports = { backend: await freePort(), jira: await freePort(), api: await freePort(), bridge: await freePort() };
    env = {
      ...process.env,
      HOME: folders.home,
      XDG_DATA_HOME: folders.data,
      XDG_CONFIG_HOME: folders.config,
      XDG_STATE_HOME: folders.state,
      XDG_CACHE_HOME: folders.cache,
      TMPDIR: folders.tmp,
      QUILLO_RUN_BUILD: build,
      QUILLO_LOCAL_BACKEND_PORT: String(ports.backend),
      QUILLO_DEMO_JIRA_PORT: String(ports.jira),
      QUILLO_API_PORT: String(ports.api),
    };
    delete env.DISPLAY;
    delete env.WAYLAND_DISPLAY;
    delete env.VITE_QUILLO_BACKEND_URL;

    // What a run killed before it removed its pipe's folder left: a dead process's folder.
    const gone = spawn("true");
    await new Promise((r) => gone.once("exit", r));
    const stale = join(folders.tmp, `quillo-run-${gone.pid}.AbC123`);
    mkdirSync(stale);

    // The trapped signals end the script with 128 + the signal's number.
    const expected = { SIGINT: { code: 130 }, SIGTERM: { code: 143 }, SIGHUP: { code: 129 }, SIGKILL: { signal: "SIGKILL" } };
    for (const [signal, end] of Object.entries(expected)) {
      const run = await startRun();
      const { started } = run;
      const names = started.map((p) => p.comm);
      for (const name of ["quillo", "node", "fake_jira"])
        assert.ok(names.includes(name), `${signal}: ${name} among the run's processes (${names.join(", ")})`);
      assert.equal(existsSync(stale), false, "the folder a killed run left is removed at the next start");
      assert.deepEqual(readdirSync(folders.tmp), [], `${signal}: the run's pipe folder is gone once its servers started`);

      run.child.kill(signal);
      const ending = await run.exited;
      if (end.code !== undefined) assert.equal(ending.code, end.code, `${signal}: the script's exit status`);
      else assert.equal(ending.signal, end.signal);
      await until(`${signal}: every process the run started has ended`, () => started.every((p) => !running(p.pid)), END_MS);
      live.delete(run);
      for (const [what, port] of Object.entries(ports))
        assert.ok(await portFree(port), `${signal}: the ${what} port ${port} is free`);
    }

    // After the SIGKILL, a run starts again and ends cleanly.
    const last = await startRun();
    const { started } = last;
    last.child.kill("SIGTERM");
    await last.exited;
    await until("the last run's processes have ended", () => started.every((p) => !running(p.pid)), END_MS);
    live.delete(last);
  });
});
