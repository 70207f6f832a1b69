#!/usr/bin/env node
// The desktop program's cold start on a display: the time from its launch to the main
// page's first contentful paint, and the memory of the program with its WebKit processes
// once both windows' pages loaded, beside a bare WebKitGTK program that loads the same
// embedded pages the same way, in one run. Rounds alternate between the two, each with an
// empty home (no web cache); the first round of each is a warm-up and is not counted.
//
//   xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- node bench/desktop/gtk-start.mjs [ROUNDS]
//   (BUILD: the build folder, default build/dev)
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { median, runProbe } from "./run-probe.mjs";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const build = resolve(process.env.BUILD ?? join(root, "build/dev"));
const rounds = Number(process.argv[2] ?? 7);
const programs = {
  quillo: join(build, "bench/desktop/quillo_gtk_program_probe"),
  "bare-webkit": join(build, "bench/desktop/quillo_bare_webkit_probe"),
};
if (!process.env.DISPLAY) throw new Error("no DISPLAY: run under xvfb-run (see the first lines of this file)");


const seen = { quillo: [], "bare-webkit": [] };
for (let round = 0; round <= rounds; round++) {
  for (const [name, bin] of Object.entries(programs)) {
    const result = await runProbe(bin, { env: { QUILLO_BENCH_LAUNCHED_MS: String(Date.now()) } });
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
