// Runs desktop probes in a fresh home each on the display: one that prints a JSON line and
// ends, or one that answers commands on its standard input with a JSON line each.
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";

/** A fresh home and the environment that points a probe at it. */
function freshHome(extra) {
  const home = mkdtempSync(join(tmpdir(), "quillo-gtk-bench-"));
  const env = {
    ...process.env,
    HOME: home,
    XDG_CONFIG_HOME: join(home, ".config"),
    XDG_DATA_HOME: join(home, ".local/share"),
    XDG_CACHE_HOME: join(home, ".cache"),
    SENTRY_DSN: "",
    GDK_BACKEND: "x11",
    ...extra,
  };
  // WebKit's helper processes may still be writing there for a moment.
  const remove = () => {
    try {
      rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
    } catch {
      // What is left goes with the temporary folder's next clean-up.
    }
  };
  return { env, remove };
}

/** Starts `bin` with `args` and `env` over a fresh home; killed after `timeoutMs`. */
export function runProbe(bin, { args = [], env: extra = {}, timeoutMs = 60000 } = {}) {
  const { env, remove } = freshHome(extra);
  return new Promise((done, fail) => {
    const child = spawn(bin, args, { env, stdio: ["ignore", "pipe", "pipe"] });
    let out = "";
    let err = "";
    const timer = setTimeout(() => child.kill("SIGKILL"), timeoutMs);
    child.stdout.on("data", (d) => (out += d));
    child.stderr.on("data", (d) => (err += d));
    child.on("exit", (code) => {
      clearTimeout(timer);
      remove();
      const line = out.split("\n").find((l) => l.startsWith("{"));
      if (code !== 0 || !line) return fail(new Error(`${bin} ended with ${code}:\n${out}${err}`));
      done(JSON.parse(line));
    });
  });
}

/**
 * Starts `bin` over a fresh home on a session bus of its own (each probe hosts its own
 * StatusNotifier watcher) and answers { ask(command) -> the JSON line it answers, end() }.
 */
export async function startCommandProbe(bin, { env: extra = {} } = {}) {
  const { env, remove } = freshHome(extra);
  const child = spawn("dbus-run-session", ["--", bin], { env, stdio: ["pipe", "pipe", "pipe"] });
  let err = "";
  child.stderr.on("data", (d) => (err += d));
  const exited = new Promise((r) => child.once("exit", r));
  const waiting = [];
  createInterface({ input: child.stdout }).on("line", (line) => {
    if (line.startsWith("{")) waiting.shift()?.done(JSON.parse(line));
  });
  child.once("exit", (code) => {
    for (const w of waiting.splice(0)) w.fail(new Error(`${bin} ended with ${code}:\n${err}`));
  });
  const next = () => new Promise((done, fail) => waiting.push({ done, fail }));
  await next();
  return {
    ask(command) {
      const answer = next();
      child.stdin.write(`${command}\n`);
      return answer;
    },
    async end() {
      child.stdin.end("end\n");
      await exited;
      remove();
    },
  };
}

/**
 * Starts the program once with its answers recorded (gtk_program_probe) and writes them to
 * `file` for the bare probes (QUILLO_BENCH_ANSWERS); answers that run's result.
 */
export async function recordAnswers(build, file) {
  const recorded = await runProbe(join(build, "bench/desktop/quillo_gtk_program_probe"), {
    env: { QUILLO_BENCH_LAUNCHED_MS: String(Date.now()), QUILLO_BENCH_RECORD: "1" },
  });
  writeFileSync(file, JSON.stringify(recorded.answers ?? {}));
  return recorded;
}
