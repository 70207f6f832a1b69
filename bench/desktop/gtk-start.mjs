#!/usr/bin/env node
// The desktop program's cold start on a display: the time from its launch to the main
// page's first contentful paint, and the memory of the program with its WebKit processes
// once both windows' pages loaded, beside a bare WebKitGTK program that loads the same
// embedded pages the same way and gives them the core's answers to the same calls (recorded
// from the program in a first round), so that both pages show the same first screen. Each
// round runs both, each with an empty home (no web cache), the order turning every round;
// each round's pair gives a ratio. Both are timed to the first contentful paint and to the first
// frame of the screen both settle on (the loading screen gone). The fake Jira runs in a process
// of its own, outside the measured tree. The recording round is a warm-up and is not counted.
//
//   xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- node bench/desktop/gtk-start.mjs [ROUNDS]
//   (BUILD: the build folder, default build/dev)
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { tempFolder } from "../../e2e/browser.mjs";
import { printPairs } from "../figures.mjs";
import { recordAnswers, runProbe } from "./run-probe.mjs";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const build = resolve(process.env.BUILD ?? join(root, "build/dev"));
const rounds = Number(process.argv[2] ?? 7);
const programs = {
  quillo: join(build, "bench/desktop/quillo_gtk_program_probe"),
  bare: join(build, "bench/desktop/quillo_bare_webkit_probe"),
};
if (!process.env.DISPLAY) throw new Error("no DISPLAY: run under xvfb-run (see the first lines of this file)");

const start = (bin, env = {}) => runProbe(bin, { env: { QUILLO_BENCH_LAUNCHED_MS: String(Date.now()), ...env } });

const folder = tempFolder("quillo-gtk-start-");
try {
  const answers = join(folder.path, "answers.json");
  const recorded = await recordAnswers(build, answers);
  const bareEnv = { QUILLO_BENCH_ANSWERS: answers };
  console.log(
    `the core's answers to ${Object.keys(recorded.answers ?? {}).length} calls of the pages, given to the bare pages`,
  );

  const pairs = [];
  for (let round = 0; round < rounds; round++) {
    const run = async (name) => start(programs[name], name === "bare" ? bareEnv : {});
    let quillo;
    let bare;
    if (round % 2 === 0) {
      quillo = await run("quillo");
      bare = await run("bare");
    } else {
      bare = await run("bare");
      quillo = await run("quillo");
    }
    pairs.push({ quillo, bare });
  }

  const screens = (r) => `${r.firstScreen} (then ${r.settledScreen})`;
  console.log(`first screen  quillo: ${screens(pairs[0].quillo)}`);
  console.log(`              bare:   ${screens(pairs[0].bare)}`);
  // A second after the popover's page loaded, one page may be a step further than the other.
  const differ = pairs.filter((p) => p.quillo.firstScreen !== p.bare.firstScreen).length;
  if (differ) console.log(`  the first screens differ in ${differ} of ${rounds} rounds`);
  const figure = (key) => pairs.map((p) => ({ product: p.quillo[key], baseline: p.bare[key] }));
  printPairs("launch to first contentful paint", figure("firstPaintMs"), { aim: 1.3 });
  // The same screen on both sides: the first frame of the screen each settles on (a round whose
  // page had not settled a second after the popover's page loaded is left out, and counted).
  const settled = figure("settledPaintMs").filter((p) => Number.isFinite(p.product) && Number.isFinite(p.baseline));
  printPairs(
    `launch to the paint of the settled screen (${rounds - settled.length} of ${rounds} rounds not settled)`,
    settled,
    { aim: 1.3 },
  );
  // Where the start's time goes: before the event loop first turns, and after it.
  printPairs("  of it, launch to the event loop's first turn", figure("readyMs"));
  printPairs("PSS of the process tree", figure("pssKb"), { unit: "kB", digits: 0 });
  printPairs("RSS of the process tree", figure("rssKb"), { unit: "kB", digits: 0 });
  console.log(`processes  quillo ${pairs[0].quillo.processes}   bare WebKitGTK ${pairs[0].bare.processes}`);
} finally {
  folder.remove();
}
