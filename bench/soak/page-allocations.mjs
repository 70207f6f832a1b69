// Where the pages' JavaScript allocates during the soak's cycles: the same front end in headless
// Chromium (the end-to-end world: the real headless core, the fake Jira, the fake account
// backend), the main page on the Time Log and the popover page open, timers started from the
// popover's "Recent" row and stopped from the main window's timer bar, as the soak does. Chromium's
// sampling heap profiler counts every allocation, kept or collected, by the function that made it;
// the functions are named through the build's source maps. Prints the bytes a cycle by source
// place and by package, most first, for each page. With --renders it also counts the components
// React renders a cycle and where each render began (a component that rendered while the one
// above it did not: its own state, a context or a store changed); that count allocates too, so
// its runs' byte figures are not comparable with runs without it. With --rules it lists the style
// rules the pages added over the cycles (a styled property whose value changes makes a class and
// a rule for each value, kept for the page's life, and each new rule makes the engine resolve the
// pages' styles and fonts again).
//
//   node bench/soak/page-allocations.mjs [--cycles N] [--warmup N] [--top N] [--renders 1] [--rules 1]
//       [--running-seconds S]   (instead of cycles: one timer left running for S seconds)
//   BUILD=build/dev by default (its core, with the front end built in); DIST=frontend/dist, where
//   the source maps of that front end are. Component names read best in a front end built
//   without minifying (`npx vite build --minify false --outDir DIST`, a build configured with
//   -DQUILLO_FRONTEND_DIST=DIST).
import { existsSync, readdirSync, readFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { createRequire } from "node:module";
import { startShellWorld, until } from "../../e2e/shell-world.mjs";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const build = process.env.BUILD ?? join(root, "build", "dev");
process.env.QUILLO_BIN ??= join(build, "src", "main", "quillo");
process.env.QUILLO_FAKE_JIRA ??= join(build, "tests", "fakes", "jira", "fake_jira");
const requireFrontend = createRequire(join(root, "frontend", "package.json"));
const { TraceMap, originalPositionFor } = requireFrontend("@jridgewell/trace-mapping");

const argv = process.argv.slice(2);
const option = (name, fallback) => {
  const i = argv.indexOf(name);
  return i >= 0 ? Number(argv[i + 1]) : fallback;
};
const cycles = option("--cycles", 20);
const top = option("--top", 25);
const warmup = option("--warmup", 5);

const issue = (id, key, summary) => ({
  id,
  key,
  fields: { summary, status: { statusCategory: { key: "indeterminate" } } },
});
const ISSUES = [
  issue("10001", "SOAK-1", "Plan the sprint"),
  issue("10002", "SOAK-2", "Review the pull requests"),
  issue("10003", "SOAK-3", "Answer the support queue"),
];

/** The names of the front end's own components, by a look at its sources. */
function componentNames(folder) {
  const names = new Set();
  for (const entry of readdirSync(folder, { recursive: true })) {
    if (!entry.endsWith(".tsx") || entry.includes(".test.")) continue;
    const text = readFileSync(join(folder, entry), "utf8");
    for (const m of text.matchAll(/^(?:export (?:default )?)?(?:function|const) ([A-Z][A-Za-z0-9]+)/gm))
      names.add(m[1]);
  }
  return [...names];
}

const maps = new Map();
function mapOf(url) {
  if (!maps.has(url)) {
    const file = join(process.env.DIST ?? join(root, "frontend", "dist"), new URL(url).pathname + ".map");
    maps.set(url, existsSync(file) ? new TraceMap(readFileSync(file, "utf8")) : null);
  }
  return maps.get(url);
}

function place(frame) {
  if (!frame.url) return { where: `(${frame.functionName || "native"})`, pkg: "(engine)" };
  const map = mapOf(frame.url);
  if (!map) return { where: `${frame.functionName || "?"} ${frame.url}`, pkg: "(unmapped)" };
  const p = originalPositionFor(map, { line: frame.lineNumber + 1, column: frame.columnNumber });
  if (!p.source) return { where: `${frame.functionName || "?"} ${frame.url}:${frame.lineNumber}`, pkg: "(unmapped)" };
  const source = p.source.replace(/^(\.\.\/)+/, "");
  const pkg = source.includes("node_modules/")
    ? source
        .split("node_modules/")
        .pop()
        .split("/")
        .slice(0, source.includes("node_modules/@") ? 2 : 1)
        .join("/")
    : "(ours)";
  return { where: `${p.name ?? frame.functionName ?? "?"} ${source}:${p.line}`, pkg };
}

function summarise(profile, label) {
  const byPlace = new Map();
  const byPackage = new Map();
  let total = 0;
  // Self sizes by the allocating frame (React calls each component from its work loop, so the
  // stack above a frame names no component that asked for the render).
  const walk = (node) => {
    const here = place(node.callFrame);
    if (node.selfSize) {
      total += node.selfSize;
      byPlace.set(here.where, (byPlace.get(here.where) ?? 0) + node.selfSize);
      byPackage.set(here.pkg, (byPackage.get(here.pkg) ?? 0) + node.selfSize);
    }
    for (const child of node.children) walk(child);
  };
  walk(profile.head);
  const mib = (b) => (b / cycles / 1048576).toFixed(2);
  console.log(
    `\n## ${label}: ${(total / 1048576).toFixed(1)} MiB allocated over ${cycles} cycles, ${mib(total)} MiB a cycle`,
  );
  console.log("\nMiB a cycle, by package:");
  for (const [k, v] of [...byPackage].sort((a, b) => b[1] - a[1]).slice(0, 12))
    console.log(`${mib(v).padStart(7)}  ${k}`);
  console.log("\nMiB a cycle, by allocating place:");
  for (const [k, v] of [...byPlace].sort((a, b) => b[1] - a[1]).slice(0, top))
    console.log(`${mib(v).padStart(7)}  ${k}`);
}

const world = await startShellWorld({}, { issues: ISSUES });
try {
  const { command } = world;
  await command("upsert_issues_batch", {
    issues: ISSUES.map((i) => ({
      issueId: i.id,
      issueKey: i.key,
      summary: i.fields.summary,
      statusCategory: "indeterminate",
    })),
  });
  for (const i of ISSUES)
    await command("create_worklog", {
      issueId: i.id,
      startedAtMs: Date.now() - 7_200_000,
      durationSec: 600,
      comment: null,
    });
  const renders = option("--renders", 0) > 0;
  // Counts the components React renders, through the hook React offers its developer tools.
  if (renders)
    await world.browser.context.addInitScript(
      (names) => {
        window.__ours = new Set(names);
        const counts = new Map();
        const nameOf = (t) =>
          (t &&
            (t.displayName ||
              t.name ||
              (t.render && (t.render.displayName || t.render.name)) ||
              (t.type && nameOf(t.type)))) ||
          "?";
        // An origin: a component that rendered while the component above it did not (its own state,
        // a context or a store changed), named with the two components above it.
        const origins = new Map();
        const visit = (fiber, parentWorked, path) => {
          for (let f = fiber; f; f = f.sibling) {
            const component = [0, 1, 11, 14, 15].includes(f.tag);
            const worked = component && f.alternate && f.flags & 1;
            if (worked) counts.set(nameOf(f.type), (counts.get(nameOf(f.type)) ?? 0) + 1);
            if (worked && !parentWorked) {
              const ours = path.filter((n) => window.__ours.has(n));
              const key = [...ours.slice(-3), "…", nameOf(f.type)].join(" > ");
              origins.set(key, (origins.get(key) ?? 0) + 1);
            }
            // A subtree that bailed out keeps its children (and their flags of an older render).
            if (f.child && (!f.alternate || f.child !== f.alternate.child))
              visit(f.child, component ? !!worked : parentWorked, component ? [...path, nameOf(f.type)] : path);
          }
        };
        window.__renders = counts;
        window.__origins = origins;
        window.__REACT_DEVTOOLS_GLOBAL_HOOK__ = {
          supportsFiber: true,
          renderers: new Map(),
          inject: () => 1,
          onCommitFiberRoot: (_id, root) => window.__countRenders && visit(root.current, false, []),
          onCommitFiberUnmount: () => undefined,
          onPostCommitFiberRoot: () => undefined,
          checkDCE: () => undefined,
        };
      },
      componentNames(join(root, "frontend", "src")),
    );
  const main = await world.browser.context.newPage();
  await main.setViewportSize({ width: 1100, height: 720 });
  await main.goto(world.mainUrl);
  await main.locator('[data-testid="start-stop"]').waitFor({ timeout: 60_000 });
  const popover = await world.browser.context.newPage();
  await popover.setViewportSize({ width: 360, height: 520 });
  await popover.goto(new URL("tray-popover/", world.core.url).href);
  await popover.locator('section[aria-label="Recent"] button').first().waitFor({ timeout: 60_000 });

  const cycle = async (n) => {
    const key = ISSUES[n % ISSUES.length].key;
    await popover
      .locator('section[aria-label="Recent"] button')
      .filter({ hasText: new RegExp(`^${key}`) })
      .first()
      .click();
    await until("the timer running", async () => (await command("get_timer_state")).issueKey === key);
    await command("update_timer_comment", { comment: `soak cycle ${n}` });
    await command("update_timer_start", { startedAtMs: Date.now() - 120_000 });
    const stop = main.locator('[data-testid="start-stop"]');
    await until("the timer bar's clock", async () =>
      (
        (await main
          .locator('[data-testid="running-time"]')
          .textContent()
          .catch(() => "")) ?? ""
      ).startsWith("00:02"),
    );
    await stop.click();
    await until("the timer stopped", async () => !(await command("get_timer_state")).isRunning);
    await new Promise((r) => setTimeout(r, 2500));
  };

  for (let n = 0; n < warmup; n++) await cycle(n);
  const styleRules = (p) =>
    p.evaluate(() =>
      [...document.styleSheets].flatMap((sheet) => {
        try {
          return [...sheet.cssRules].map((r) => r.cssText);
        } catch {
          return [];
        }
      }),
    );
  const rulesBefore =
    option("--rules", 0) > 0 ? await Promise.all([main, popover].map(async (p) => new Set(await styleRules(p)))) : null;
  const sessions = await Promise.all([main, popover].map((p) => world.browser.context.newCDPSession(p)));
  if (renders)
    for (const p of [main, popover])
      await p.evaluate(() => {
        window.__renders.clear();
        window.__origins.clear();
        window.__countRenders = true;
      });
  for (const s of sessions) {
    await s.send("HeapProfiler.enable");
    await s.send("HeapProfiler.collectGarbage");
    await s.send("HeapProfiler.startSampling", {
      samplingInterval: 8192,
      includeObjectsCollectedByMajorGC: true,
      includeObjectsCollectedByMinorGC: true,
    });
  }
  const running = option("--running-seconds", 0);
  if (running) {
    // A timer left running, nothing else: what the running clock costs the pages.
    await command("start_timer", { issueKey: ISSUES[0].key, issueId: ISSUES[0].id, startedAtMs: Date.now() - 60_000 });
    await new Promise((r) => setTimeout(r, running * 1000));
    await command("discard_timer");
  } else {
    for (let n = warmup; n < warmup + cycles; n++) await cycle(n);
  }
  const [mainProfile, popoverProfile] = await Promise.all(
    sessions.map(async (s) => (await s.send("HeapProfiler.stopSampling")).profile),
  );
  summarise(mainProfile, "main page");
  summarise(popoverProfile, "popover page");
  for (const [i, [label, p]] of (rulesBefore
    ? [
        ["main page", main],
        ["popover page", popover],
      ]
    : []
  ).entries()) {
    const added = (await styleRules(p)).filter((r) => !rulesBefore[i].has(r));
    console.log(`\n## ${label}: ${added.length} style rules added over ${cycles} cycles`);
    for (const r of added.slice(0, top)) console.log(`  ${r.slice(0, 200)}`);
  }
  for (const [label, p] of renders
    ? [
        ["main page", main],
        ["popover page", popover],
      ]
    : []) {
    const rendered = await p.evaluate(
      (n) => [...window.__renders].sort((a, b) => b[1] - a[1]).slice(0, n),
      option("--top-renders", 40),
    );
    console.log(
      `\n## ${label}: components rendered a cycle\n` +
        rendered.map(([n, c]) => `${(c / cycles).toFixed(1).padStart(8)}  ${n}`).join("\n"),
    );
    const origins = await p.evaluate(
      (n) => [...window.__origins].sort((a, b) => b[1] - a[1]).slice(0, n),
      option("--top-renders", 40),
    );
    console.log(
      `\n## ${label}: where renders began, a cycle\n` +
        origins.map(([n, c]) => `${(c / cycles).toFixed(1).padStart(8)}  ${n}`).join("\n"),
    );
  }
} finally {
  await world.stop();
}
