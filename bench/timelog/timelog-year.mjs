#!/usr/bin/env node
// The Time Log with many worklogs in "Year to Date", at each size asked for, every figure beside
// its baseline in the same run, in pairs whose sides alternate which goes first:
// - time from the core's answer to the painted screen (every day that starts on the screen with
//   its rows drawn, two frames later), against plain DOM drawing what the view drew (each day's
//   heading, the rows the view drew with the same texts, a box of the view's height for each day
//   it left for later), all days at once, grouped in one pass (aim <= 2x);
// - the longest main-thread task (long-task entries) from choosing the period until every day is
//   in place, beside the plain page's longest while it draws; of a later answer (a refetch
//   bringing the same worklogs as new records, one of them changed); and of scrolling the list
//   a screen at a time from its top, beside the plain page scrolled the same (aim: none over 50 ms);
// - typing into a row's duration field: the longest task while typing (aim < 50 ms), against
//   typing into a plain input on the baseline page;
// - the Time Log's code loads with the view: the bytes the main page loads before its first
//   paint (its entry and the chunks it imports at once) stay within 800 KB and do not hold the
//   view's texts (from frontend/dist, built by scripts/build).
// Usage: node bench/timelog/timelog-year.mjs [ROWS[,ROWS...]] [ROUNDS]   (after scripts/setup and
// scripts/build; ROWS 2500 and ROUNDS 5 unless told: ten worklogs a weekday, more a day once
// the period's weekdays are full, e.g. 100,1000,10000 for the growth figures)
// Last runs: bench/README.md.
import { existsSync, readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { launchChromium, serveFolder, tempFolder } from "../../e2e/browser.mjs";
import { printFirstPaintBytes, printPairs, spread } from "../figures.mjs";
import { buildBenchPage, frontend } from "../vite-page.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const SIZES = (process.argv[2] ?? "2500").split(",").map(Number);
const ROUNDS = Number(process.argv[3] ?? 5);
const TASK_AIM = 50;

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

const now = (page) => page.evaluate(() => performance.now());
/** Resolves once the page has drawn a few frames and then been idle. */
const settled = (page) =>
  page.evaluate(
    () =>
      new Promise((done) => {
        let frames = 0;
        const next = () => (++frames > 3 ? requestIdleCallback(() => done()) : requestAnimationFrame(next));
        requestAnimationFrame(next);
      }),
  );
const elapsed = (page) => page.evaluate(() => window.__renderedAt - window.__answeredAt);

/** The longest task that ended after `t` (0 for none over 50 ms, the long-task entries' floor). */
const longestSince = async (page, t) => {
  // Long-task entries arrive after their task: a frame and an idle moment first.
  await settled(page);
  return page.evaluate(
    (since) => Math.max(0, ...window.__longTasks.filter((x) => x.start + x.duration > since).map((x) => x.duration)),
    t,
  );
};

/** The longest task while the list's box scrolls a screen at a time, fifteen times. */
async function scrollLongest(page) {
  const since = await now(page);
  for (let i = 0; i < 15; i++) {
    await page.evaluate(() => {
      const box = [...document.querySelectorAll("div")].find((d) => getComputedStyle(d).overflowY === "auto");
      box.scrollTop += window.innerHeight;
    });
    await page.waitForTimeout(80);
  }
  return longestSince(page, since);
}

/** The longest task of putting the cursor in the field (selecting its row), and of typing into it. */
async function typingLongest(page, field) {
  const before = await now(page);
  await field.click();
  await page.waitForTimeout(300);
  const focus = await longestSince(page, before);
  const since = await now(page);
  await page.keyboard.press("Control+A");
  await page.keyboard.type("2h 30m", { delay: 40 });
  await page.waitForTimeout(200);
  return { focus, typing: await longestSince(page, since) };
}

const ms = (xs) => {
  const s = spread(xs);
  return `${s.min.toFixed(0)} / ${s.median.toFixed(0)} / ${s.max.toFixed(0)} ms`;
};
const taskLine = (title, view, plain) => {
  const worst = Math.max(...view);
  console.log(
    `  ${title}: longest task min / median / max ${ms(view)}` +
      (plain ? `, the plain page's ${ms(plain)}` : "") +
      `   aim: none over ${TASK_AIM}${worst <= TASK_AIM ? "  met" : "  NOT met"}`,
  );
};

const out = tempFolder("quillo-timelog-bench-");
try {
  await buildPage(out.path);
  const server = await serveFolder(out.path);
  const browser = await launchChromium();
  const url = (query) => `${new URL("timelog-bench.html", server.url)}?${query}`;
  try {
    for (const rows of SIZES) {
      /** The view with the period chosen, its screen painted and every day placed. */
      const openView = async () => {
        const tl = await open(browser, url(`mode=timelog&rows=${rows}`));
        await tl.page.getByRole("combobox", { name: "Period" }).click();
        const option = tl.page.getByRole("option", { name: "Year to Date" });
        await option.waitFor();
        await settled(tl.page);
        const since = await now(tl.page);
        await option.click();
        await tl.page.waitForFunction(
          () => window.__renderedAt !== undefined && window.__placedAt !== undefined,
          null,
          {
            timeout: 120000,
          },
        );
        return { ...tl, first: await longestSince(tl.page, since) };
      };
      const openPlain = async (layout) => {
        const base = await open(browser, url(`mode=plain&rows=${rows}`), layout);
        await base.page.waitForFunction(() => window.__renderedAt !== undefined, null, { timeout: 120000 });
        const since = await base.page.evaluate(() => window.__answeredAt);
        return { ...base, first: await longestSince(base.page, since) };
      };
      // A warm-up: what the view draws, for the baseline to draw the same.
      const warm = await openView();
      const layout = await warm.page.evaluate(() => window.__viewLayout);
      const eagerRows = await warm.page.evaluate(() => window.__eagerRows);
      await warm.context.close();

      const pairs = [];
      const tasks = { first: [], plainFirst: [], later: [], scroll: [], plainScroll: [] };
      let typing = null;
      for (let round = 0; round < ROUNDS; round++) {
        const last = round === ROUNDS - 1;
        const sides = {};
        const plainSide = async () => {
          const base = await openPlain(layout);
          sides.baseline = await elapsed(base.page);
          tasks.plainFirst.push(base.first);
          tasks.plainScroll.push(await scrollLongest(base.page));
          if (last) sides.plainTyping = await typingLongest(base.page, base.page.getByLabel("Duration"));
          await base.context.close();
        };
        const viewSide = async () => {
          const tl = await openView();
          sides.product = await elapsed(tl.page);
          tasks.first.push(tl.first);
          const since = await now(tl.page);
          await tl.page.evaluate((r) => window.__answerAgain(60 * (r + 1)), round);
          await tl.page.waitForFunction((t) => window.__answeredAt > t, since);
          tasks.later.push(await longestSince(tl.page, since));
          if (last)
            sides.typing = await typingLongest(
              tl.page,
              tl.page.locator("[data-entry-id]").first().getByLabel("Duration"),
            );
          tasks.scroll.push(await scrollLongest(tl.page));
          await tl.context.close();
        };
        // Which side goes first alternates from pair to pair.
        for (const side of round % 2 ? [plainSide, viewSide] : [viewSide, plainSide]) await side();
        pairs.push({ product: sides.product, baseline: sides.baseline });
        if (last) typing = { view: sides.typing, plain: sides.plainTyping };
      }
      const days = layout.length;
      console.log(`== ${rows.toLocaleString("en")} worklogs over ${days} days, ${eagerRows} rows drawn at first`);
      printPairs("answer to the painted screen / plain DOM drawing the same (every day at once)", pairs, { aim: 2 });
      taskLine("choosing the period until every day is in place", tasks.first, tasks.plainFirst);
      taskLine("a later answer (one worklog changed, every record new)", tasks.later);
      taskLine("scrolling a screen at a time, 15 times", tasks.scroll, tasks.plainScroll);
      console.log(
        `  typing "2h 30m" into a duration field: longest task ${typing.view.typing.toFixed(0)} ms against ` +
          `${typing.plain.typing.toFixed(0)} ms in a plain input (aim < 50); putting the cursor in it ` +
          `(selecting its row): ${typing.view.focus.toFixed(0)} ms against ${typing.plain.focus.toFixed(0)} ms`,
      );
    }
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
