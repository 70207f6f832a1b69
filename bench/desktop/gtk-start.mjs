#!/usr/bin/env node
// The desktop program's cold start on a display: the time from its launch to the main
// page's first contentful paint, and the memory of the program with its WebKit processes
// once both windows' pages loaded, beside a bare WebKitGTK program that loads the same
// embedded pages the same way, in one run. Rounds alternate between the two, each with an
// empty home (no web cache); the first round of each is a warm-up and is not counted.
//
//   xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- node bench/desktop/gtk-start.mjs [ROUNDS]
//   (BUILD: the build folder, default build/dev)
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const build = resolve(process.env.BUILD ?? join(root, "build/dev"));
const rounds = Number(process.argv[2] ?? 7);
const programs = {
  quillo: join(build, "bench/desktop/quillo_gtk_program_probe"),
  "bare-webkit": join(build, "bench/desktop/quillo_bare_webkit_probe"),
};
if (!process.env.DISPLAY) throw new Error("no DISPLAY: run under xvfb-run (see the first lines of this file)");

function once(bin) {
  const home = mkdtempSync(join(tmpdir(), "quillo-gtk-bench-"));
  const env = {
    ...process.env,
    HOME: home,
    XDG_CONFIG_HOME: join(home, ".config"),
    XDG_DATA_HOME: join(home, ".local/share"),
    XDG_CACHE_HOME: join(home, ".cache"),
    SENTRY_DSN: "",
    GDK_BACKEND: "x11",
    QUILLO_BENCH_LAUNCHED_MS: String(Date.now()),
  };
  return new Promise((done, fail) => {
    const child = spawn(bin, [], { env, stdio: ["ignore", "pipe", "pipe"] });
    let out = "";
    let err = "";
    const timer = setTimeout(() => child.kill("SIGKILL"), 60000);
    child.stdout.on("data", (d) => (out += d));
    child.stderr.on("data", (d) => (err += d));
    child.on("exit", (code) => {
      clearTimeout(timer);
      // WebKit's helper processes may still be writing there for a moment.
      try {
        rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
      } catch {}
      const line = out.split("\n").find((l) => l.startsWith("{"));
      if (code !== 0 || !line) return fail(new Error(`${bin} ended with ${code}:\n${out}${err}`));
      done(JSON.parse(line));
    });
  });
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

const seen = { quillo: [], "bare-webkit": [] };
for (let round = 0; round <= rounds; round++) {
  for (const [name, bin] of Object.entries(programs)) {
    const result = await once(bin);
    if (round > 0) seen[name].push(result);
  }
}
const figure = (name, key) => median(seen[name].map((r) => r[key]));
console.log(`rounds: ${rounds} of each (after one warm-up)`);
for (const [key, unit] of [
  ["firstPaintMs", "ms"],
  ["pssKb", "kB"],
  ["rssKb", "kB"],
]) {
  const q = figure("quillo", key);
  const b = figure("bare-webkit", key);
  console.log(`${key.padEnd(13)} quillo ${q.toFixed(0).padStart(7)} ${unit}   bare WebKitGTK ${b.toFixed(0).padStart(7)} ${unit}   ratio ${(q / b).toFixed(2)}`);
}
console.log(`processes     quillo ${figure("quillo", "processes")}   bare WebKitGTK ${figure("bare-webkit", "processes")}`);
