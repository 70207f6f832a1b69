#!/usr/bin/env node
// Reads the soak probe's result (bench/soak/run writes it) and prints its figures in
// Markdown: the reading after the first cycles beside the end's, as ratios, by process; the
// same over two windows of readings; and the writes check. Exits 1 when an aim is missed:
// the last window's median PSS, of the tree or of one of its processes, 10 % or more above the
// first window's; the last window's median of descriptors or threads above the most the first
// window had (one more for a single reading, a connection being opened, is not growth); a write
// lost or doubled.
//
//   node bench/soak/summary.mjs RESULT.json
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";

const result = JSON.parse(readFileSync(process.argv[2], "utf8"));
// Every reading of the run (samples.jsonl beside the result).
const readings = readFileSync(join(dirname(process.argv[2]), "samples.jsonl"), "utf8")
  .split("\n")
  .filter(Boolean)
  .map((line) => JSON.parse(line));
const { figures, writes } = result;
const mib = (kb) => `${(kb / 1024).toFixed(1)} MiB`;
const x = (r) => `${r.toFixed(3)}x`;
const lines = [];
const say = (line = "") => lines.push(line);

say(
  `Soak: ${result.minutes} minutes, ${result.cycles} start/stop cycles; baseline after cycle ${figures.baseline.cycles}` +
    ` (${figures.baseline.seconds.toFixed(0)} s), end after cycle ${figures.end.cycles} (${figures.end.seconds.toFixed(0)} s).`,
);
if (result.stoppedEarly) say(`Ended early: ${result.stoppedEarly}.`);
say();
say("| | after the first cycles | end | max after the first cycles | end / first cycles |");
say("|---|---|---|---|---|");
const tree = figures.tree;
say(
  `| PSS, whole tree | ${mib(tree.pssKb.baseline)} | ${mib(tree.pssKb.end)} | ${mib(tree.pssKb.max)} | ${x(tree.pssKb.ratio)} |`,
);
say(`| open fds, whole tree | ${tree.fds.baseline} | ${tree.fds.end} | ${tree.fds.max} | ${x(tree.fds.ratio)} |`);
say(
  `| threads, whole tree | ${tree.threads.baseline} | ${tree.threads.end} | ${tree.threads.max} | ${x(tree.threads.ratio)} |`,
);
for (const [name, p] of Object.entries(figures.byProcess)) {
  const n = p.processes.end > 1 ? ` (${p.processes.end} processes)` : "";
  say(`| ${name}${n}: PSS | ${mib(p.pssKb.baseline)} | ${mib(p.pssKb.end)} | | ${x(p.pssKb.ratio)} |`);
  say(
    `| ${name}: fds / threads | ${p.fds.baseline} / ${p.threads.baseline} | ${p.fds.end} / ${p.threads.end} | | ${x(p.fds.ratio)} / ${x(p.threads.ratio)} |`,
  );
}

// Single readings move with the web process's garbage collection: the medians of two windows
// of readings as well, the cycles after the first ones (up to twice as many) and the last tenth.
const warm = result.warmupCycles;
const first = readings.filter((r) => r.cycles >= warm && r.cycles < 2 * warm);
const done = result.cyclesDone ?? result.cycles;
const last = readings.filter((r) => r.cycles >= Math.ceil(0.9 * done));
const median = (values) => {
  const v = [...values].sort((a, b) => a - b);
  return v.length ? (v.length % 2 ? v[(v.length - 1) / 2] : (v[v.length / 2 - 1] + v[v.length / 2]) / 2) : NaN;
};
const of = (rows, pick) => rows.map(pick).filter((v) => typeof v === "number");
say();
say(
  `Windows: cycles ${warm} to ${2 * warm - 1} (${first.length} readings) beside the last tenth, cycles ` +
    `${Math.ceil(0.9 * done)} on (${last.length} readings).`,
);
say();
say("| | median, first window | median, last window | ratio | max, first window | max, last window |");
say("|---|---|---|---|---|---|");
const row = (label, pick, show) => {
  const [a, b] = [median(of(first, pick)), median(of(last, pick))];
  const [ma, mb] = [Math.max(...of(first, pick)), Math.max(...of(last, pick))];
  say(`| ${label} | ${show(a)} | ${show(b)} | ${x(b / a)} | ${show(ma)} | ${show(mb)} |`);
  return { a, b, ma, mb };
};
const plain = (v) => String(Math.round(v));
const win = {
  pss: row("PSS, whole tree", (r) => r.pssKb, mib),
  // RSS beside PSS: shared pages counted whole in each process (readings from before it was kept have none).
  rss: readings.some((r) => typeof r.rssKb === "number") ? row("RSS, whole tree", (r) => r.rssKb, mib) : undefined,
  fds: row("open fds, whole tree", (r) => r.fds, plain),
  threads: row("threads, whole tree", (r) => r.threads, plain),
};
const grown = [];
for (const name of Object.keys(figures.byProcess)) {
  const pss = row(`${name}: PSS`, (r) => r.byProcess[name]?.pssKb, mib);
  if (pss.b / pss.a >= 1.1) grown.push(name);
  if (readings.some((r) => typeof r.byProcess[name]?.rssKb === "number"))
    row(`${name}: RSS`, (r) => r.byProcess[name]?.rssKb, mib);
  row(`${name}: threads`, (r) => r.byProcess[name]?.threads, plain);
}
// The fake Jira runs in a process of its own, outside the tree's figures.
if (readings.some((r) => typeof r.fakeJiraPssKb === "number"))
  row("the fake Jira (not in the tree): PSS", (r) => r.fakeJiraPssKb, mib);
say();
say(
  `At the very start (before the first cycle): PSS ${mib(result.start.pssKb)}, ${result.start.fds} fds, ${result.start.threads} threads.`,
);
say(
  `Same processes at the end as after the first cycles: ${figures.samePids}. Popover still shown at the end: ${result.popoverVisibleAtEnd}.`,
);
say(
  `Writes: ${writes.stoppedTimers} stopped timers, ${writes.worklogs} new worklogs in the fake Jira; ` +
    `lost ${writes.lost}, doubled ${writes.doubled}, shorter than their timer ${writes.shorterThanTheirTimer}; ` +
    `pending writes at the end: ${JSON.stringify(result.pendingWrites)}.`,
);

// The aims on the windows: PSS by the medians (the tree's and each process's), descriptors and threads by the last window's
// median against the most the first window saw.
const missed = [];
if (win.pss.b / win.pss.a >= 1.1) missed.push("PSS grew by 10 % or more");
if (grown.length) missed.push(`the PSS of ${grown.join(", ")} grew by 10 % or more`);
if (win.fds.b > win.fds.ma) missed.push("open file descriptors grew");
if (win.threads.b > win.threads.ma) missed.push("threads grew");
if (result.stoppedEarly) missed.push("the run ended early");
if (writes.lost || writes.doubled || writes.worklogs !== writes.stoppedTimers)
  missed.push("a write was lost or doubled");
say();
say(missed.length ? `Missed: ${missed.join("; ")}.` : "Every aim met.");
console.log(lines.join("\n"));
process.exitCode = missed.length ? 1 : 0;
