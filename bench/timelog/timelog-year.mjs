#!/usr/bin/env node
// The Time Log with a year of worklogs, each figure beside its baseline in the same run:
// - "Year to Date" with 2,500 entries over 250 days: time from the core's answer to the painted
//   list, against plain DOM drawing what the view drew (each day's heading, the rows the view
//   drew with the same texts, a box of the view's height for each day it left for later), in
//   pairs taken one right after the other (aim <= 2x);
// - typing into a row's duration field: the longest task while typing (aim < 50 ms), against
//   typing into a plain input on the baseline page;
// - the Time Log's code loads with the view: the bytes the main page loads before its first
//   paint (its entry and the chunks it imports at once) stay within 800 KB and do not hold the
//   view's texts (from frontend/dist, built by scripts/build).
// Usage: node bench/timelog/timelog-year.mjs  (after scripts/setup and scripts/build)
// Last run (2026-12-17, load ~3, the baseline in the view's theme and font on an idle page):
//   answer to painted list 0.97 / 1.45 / 1.51 (min / median / max), aim met: the view draws 20
//   rows (about a screen) and boxes for the other 248 days in 114-131 ms, the baseline the same
//   in 80-118 ms; the view's rows are plain elements under one global style, what is left is
//   React's commit, the rows' own hooks and the page's layout. Typing: 0 ms. (Before: 6.04 /
//   6.30 / 6.73 with 80 rows of styled components; a screen of such rows alone: 2.07 / 3.37 / 4.32.)
import { existsSync, readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { launchChromium, serveFolder, tempFolder } from "../../e2e/browser.mjs";
import { printFirstPaintBytes, printPairs } from "../figures.mjs";
import { buildBenchPage, frontend } from "../vite-page.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const RUNS = 5;

const buildPage = (outDir) =>
  buildBenchPage({
    root: here,
    html: "timelog-bench.html",
    outDir,
    packages: ["react", "react-dom", "@tanstack/react-query", "dayjs"],
    define: { "import.meta.env.VITE_QUILLO_CRASH_DSN": '""' },
  });

function instrument() {
  window.__longTasks = [];
  new PerformanceObserver((list) => {
    for (const e of list.getEntries()) window.__longTasks.push({ start: e.startTime, duration: e.duration });
  }).observe({ type: "longtask", buffered: true });
}

async function open(browser, url, layout = null) {
  const context = await browser.newContext({
    viewport: { width: 1200, height: 900 },
  });
  await context.addInitScript(instrument);
  if (layout) await context.addInitScript((l) => (window.__viewLayout = l), layout);
  const page = await context.newPage();
  await page.goto(url);
  return { context, page };
}

const rendered = (page) =>
  page.waitForFunction(() => window.__renderedAt !== undefined, null, {
    timeout: 60000,
  });
const elapsed = (page) => page.evaluate(() => window.__renderedAt - window.__answeredAt);

const longestSince = (page, t) =>
  page.evaluate(
    (since) => Math.max(0, ...window.__longTasks.filter((x) => x.start >= since).map((x) => x.duration)),
    t,
  );

/** The longest task of putting the cursor in the field (selecting its row), and of typing into it. */
async function typingLongest(page, field) {
  const before = await page.evaluate(() => performance.now());
  await field.click();
  await page.waitForTimeout(300);
  const focus = await longestSince(page, before);
  const since = await page.evaluate(() => performance.now());
  await page.keyboard.press("Control+A");
  await page.keyboard.type("2h 30m", { delay: 40 });
  await page.waitForTimeout(200);
  return { focus, typing: await longestSince(page, since) };
}

const out = tempFolder("quillo-timelog-bench-");
try {
  await buildPage(out.path);
  const server = await serveFolder(out.path);
  const browser = await launchChromium();
  try {
    const openView = async () => {
      const tl = await open(browser, `${new URL("timelog-bench.html", server.url)}?mode=timelog`);
      await tl.page.getByRole("combobox", { name: "Period" }).click();
      await tl.page.getByRole("option", { name: "Year to Date" }).click();
      await rendered(tl.page);
      return tl;
    };
    // A warm-up: what the view draws, for the baseline to draw the same.
    const first = await openView();
    const layout = await first.page.evaluate(() => window.__viewLayout);
    const eagerRows = await first.page.evaluate(() => window.__eagerRows);
    await first.context.close();
    const pairs = [];
    let typing = { view: null, plain: null };
    for (let run = 0; run < RUNS; run++) {
      const last = run === RUNS - 1;
      const base = await open(browser, `${new URL("timelog-bench.html", server.url)}?mode=plain`, layout);
      await rendered(base.page);
      const baseline = await elapsed(base.page);
      if (last) typing.plain = await typingLongest(base.page, base.page.getByLabel("Duration"));
      await base.context.close();

      const tl = await openView();
      pairs.push({ product: await elapsed(tl.page), baseline });
      if (last)
        typing.view = await typingLongest(tl.page, tl.page.locator("[data-entry-id]").first().getByLabel("Duration"));
      await tl.context.close();
    }
    printPairs(
      `Year to Date, 2,500 entries over 250 days (${eagerRows} rows drawn, the other days as boxes): ` +
        "answer to painted list / plain DOM drawing the same",
      pairs,
      { aim: 2 },
    );
    console.log(
      `typing "2h 30m" into a duration field: longest task ${typing.view.typing.toFixed(0)} ms against ` +
        `${typing.plain.typing.toFixed(0)} ms in a plain input (aim < 50)`,
    );
    console.log(
      `putting the cursor in it (selecting its row): longest task ${typing.view.focus.toFixed(0)} ms against ` +
        `${typing.plain.focus.toFixed(0)} ms in a plain input`,
    );
  } finally {
    await browser.close();
    server.close();
  }
} finally {
  out.remove();
}

// The view's code arrives with the view, not with what the main page loads before its first paint.
const dist = join(frontend, "dist");
if (existsSync(join(dist, "index.html"))) {
  const bytes = printFirstPaintBytes(dist);
  const holding = bytes.files.filter((f) =>
    readFileSync(join(dist, f.file), "utf8").includes("Confirm removing this log"),
  );
  console.log(
    `the Time Log's rows before the first paint: ${holding.length ? `yes, in ${holding.map((f) => f.file).join(", ")} (should not be)` : "no"}`,
  );
} else {
  console.log("frontend/dist is not built: run scripts/build first for the script sizes");
}
