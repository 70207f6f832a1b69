#!/usr/bin/env node
// The tray popover on a display: from the tray menu's "Show timer" to the popover page's paint
// after the show, beside showing an already-loaded bare WebKitGTK window with the same page, in
// one run; whether a show reloaded the page; and the CPU of each program's process tree over a
// span with its windows hidden (the popover's polls keep running), as a share of one core.
//
//   xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- node bench/desktop/popover.mjs [SHOWS] [IDLE_SECONDS]
//   (BUILD: the build folder, default build/dev; SHOWS after one warm-up show, default 15;
//   IDLE_SECONDS default 60)
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { median, runProbe } from "./run-probe.mjs";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const build = resolve(process.env.BUILD ?? join(root, "build/dev"));
const shows = Number(process.argv[2] ?? 15);
const idle = Number(process.argv[3] ?? 60);
const programs = {
  quillo: join(build, "bench/desktop/quillo_popover_program_probe"),
  "bare-webkit": join(build, "bench/desktop/quillo_bare_popover_probe"),
};
if (!process.env.DISPLAY) throw new Error("no DISPLAY: run under xvfb-run (see the first lines of this file)");


const run = (bin, extra = []) => runProbe(bin, { args: [String(shows), String(idle), ...extra], timeoutMs: (idle + 120) * 1000 });
const q = await run(programs.quillo);
const b = await run(programs["bare-webkit"]);
const blank = await run(programs["bare-webkit"], ["blank"]);
const showQ = median(q.showMs);
const showB = median(b.showMs);
const cpu = (r) => (100 * r.hiddenCpuSeconds) / r.hiddenSpanSeconds;
console.log(`shows: ${shows} of each (after one warm-up); hidden span: ${idle} s`);
console.log(
  `show to paint   quillo ${showQ.toFixed(1)} ms (min ${Math.min(...q.showMs).toFixed(1)}, max ${Math.max(...q.showMs).toFixed(1)})` +
    `   bare WebKitGTK ${showB.toFixed(1)} ms (min ${Math.min(...b.showMs).toFixed(1)}, max ${Math.max(...b.showMs).toFixed(1)})` +
    `   ratio ${(showQ / showB).toFixed(2)}`,
);
console.log(`page reloaded by a show   quillo ${q.reloaded}   bare WebKitGTK ${b.reloaded}`);
console.log(
  `hidden CPU      quillo ${cpu(q).toFixed(2)} % of one core   bare WebKitGTK ${cpu(b).toFixed(2)} %   ratio ${(cpu(q) / cpu(b)).toFixed(2)}`,
);
const byProcess = (r) =>
  Object.entries(r.hiddenCpuByProcess)
    .filter(([name]) => name !== "total")
    .map(([name, s]) => `${name} ${((100 * s) / r.hiddenSpanSeconds).toFixed(2)} %`)
    .join(", ");
console.log(`hidden CPU      bare WebKitGTK with an empty page ${cpu(blank).toFixed(2)} % of one core   quillo beside it: ratio ${(cpu(q) / cpu(blank)).toFixed(2)}`);
console.log(`hidden CPU by process   quillo: ${byProcess(q)}   bare WebKitGTK: ${byProcess(b)}   empty page: ${byProcess(blank)}`);
console.log(`hidden page's visibility   quillo ${q.hiddenVisibility}   bare WebKitGTK ${b.hiddenVisibility}`);
