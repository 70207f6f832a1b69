#!/usr/bin/env node
// The tray popover on a display, beside a bare WebKitGTK program with the same two pages
// (given the core's recorded answers, no core) and a tray item of its own; both run at once,
// each on a session bus of its own with its own StatusNotifier host, and both are shown the
// same way: their tray menu's "Show timer" clicked over D-Bus. Figures, in interleaved pairs:
//   - the click to the popover page's paint after the show (shows alternate between the two;
//     whether any show reloaded the page: a mark kept in the page survives every show);
//   - the CPU of each process tree over spans with both windows hidden, taken at the same time
//     (the popover polls the browser context, 2 s, and the recent issues, 5 s, while it shows;
//     the bare pages run the same scripts with no core): the difference is what the hidden
//     pages and their polls cost the program, as a share of one core (aim < 1 %).
//
//   xvfb-run -a -s "-screen 0 1280x800x24" node bench/desktop/popover.mjs [SHOWS] [IDLE_SECONDS]
//   (BUILD: the build folder, default build/dev; SHOWS after one warm-up show each, default
//   15; IDLE_SECONDS in spans of 10 s, default 60)
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { tempFolder } from "../../e2e/browser.mjs";
import { printPairs, spread } from "../figures.mjs";
import { recordAnswers, startCommandProbe } from "./run-probe.mjs";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const build = resolve(process.env.BUILD ?? join(root, "build/dev"));
const shows = Number(process.argv[2] ?? 15);
const idle = Number(process.argv[3] ?? 60);
const SPAN = 10;
if (!process.env.DISPLAY) throw new Error("no DISPLAY: run under xvfb-run (see the first lines of this file)");

const folder = tempFolder("quillo-popover-");
let quillo;
let bare;
try {
  const answers = join(folder.path, "answers.json");
  await recordAnswers(build, answers);
  [quillo, bare] = await Promise.all([
    startCommandProbe(join(build, "bench/desktop/quillo_popover_program_probe")),
    startCommandProbe(join(build, "bench/desktop/quillo_bare_popover_probe"), {
      env: { QUILLO_BENCH_ANSWERS: answers },
    }),
  ]);
  const marks = { quillo: new Set(), bare: new Set() };
  const show = async (name, probe) => {
    const shown = await probe.ask("show");
    marks[name].add(shown.mark);
    return shown.showMs;
  };
  // The first show also lays the page out for the first time: a warm-up.
  await show("quillo", quillo);
  await show("bare", bare);
  const showPairs = [];
  for (let i = 0; i < shows; i++) {
    const pair = {};
    if (i % 2 === 0) {
      pair.product = await show("quillo", quillo);
      pair.baseline = await show("bare", bare);
    } else {
      pair.baseline = await show("bare", bare);
      pair.product = await show("quillo", quillo);
    }
    showPairs.push(pair);
  }
  const [qHidden, bHidden] = await Promise.all([quillo.ask("hide-main"), bare.ask("hide-main")]);
  await new Promise((r) => setTimeout(r, 2000));
  const spans = [];
  for (let left = idle; left > 0; left -= SPAN) {
    const seconds = Math.min(SPAN, left);
    const [q, b] = await Promise.all([quillo.ask(`idle ${seconds}`), bare.ask(`idle ${seconds}`)]);
    spans.push({ q, b });
  }

  console.log(`shows: ${shows} of each after one warm-up; hidden: ${spans.length} spans of ${SPAN} s`);
  printPairs('"Show timer" clicked over D-Bus to the popover page\'s paint', showPairs, {
    aim: 1.5,
  });
  console.log(`page reloaded by a show   quillo ${marks.quillo.size > 1}   bare WebKitGTK ${marks.bare.size > 1}`);
  const share = (r) => (100 * r.cpuSeconds) / r.spanSeconds;
  printPairs(
    "hidden CPU of the process tree, % of one core",
    spans.map(({ q, b }) => ({ product: share(q), baseline: share(b) })),
    { unit: "% of one core", digits: 2 },
  );
  const polls = spread(spans.map(({ q, b }) => share(q) - share(b)));
  console.log(
    `  the polls' cost (quillo - bare) min / median / max: ${polls.min.toFixed(2)} / ` +
      `${polls.median.toFixed(2)} / ${polls.max.toFixed(2)} % of one core   aim < 1 %` +
      (polls.median < 1 ? "  met" : "  NOT met"),
  );
  const byProcess = (r) =>
    Object.entries(r.byProcess)
      .filter(([name]) => name !== "total")
      .map(([name, s]) => `${name} ${((100 * s) / r.spanSeconds).toFixed(2)} %`)
      .join(", ");
  console.log(`  last span by process   quillo: ${byProcess(spans.at(-1).q)}`);
  console.log(`                         bare:   ${byProcess(spans.at(-1).b)}`);
  console.log(`hidden page's visibility   quillo ${qHidden.visibility}   bare WebKitGTK ${bHidden.visibility}`);
} finally {
  await Promise.all([quillo?.end(), bare?.end()]);
  folder.remove();
}
