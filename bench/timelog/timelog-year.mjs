#!/usr/bin/env node
// The Time Log with a year of worklogs, each figure beside its baseline in the same run:
// - "Year to Date" with 2,500 entries over 250 days: time from the core's answer to the painted
//   list, against the same entries written as plain DOM rows with the same texts (aim <= 2x);
// - typing into a row's duration field: the longest task while typing (aim < 50 ms), against
//   typing into a plain input on the baseline page;
// - the Time Log's code loads with the view: the main page's first script stays under 1 MiB and
//   does not hold the view's texts (from frontend/dist, built by scripts/build).
// Usage: node bench/timelog/timelog-year.mjs  (after scripts/setup and scripts/build)
import { existsSync, readdirSync, readFileSync, statSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { launchChromium, serveFolder, tempFolder } from "../../e2e/browser.mjs";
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
    for (const e of list.getEntries())
      window.__longTasks.push({ start: e.startTime, duration: e.duration });
  }).observe({ type: "longtask", buffered: true });
}

async function open(browser, url) {
  const context = await browser.newContext({
    viewport: { width: 1200, height: 900 },
  });
  await context.addInitScript(instrument);
  const page = await context.newPage();
  await page.goto(url);
  return { context, page };
}

const rendered = (page) =>
  page.waitForFunction(() => window.__renderedAt !== undefined, null, {
    timeout: 60000,
  });
const elapsed = (page) =>
  page.evaluate(() => window.__renderedAt - window.__answeredAt);

const longestSince = (page, t) =>
  page.evaluate(
    (since) =>
      Math.max(
        0,
        ...window.__longTasks
          .filter((x) => x.start >= since)
          .map((x) => x.duration),
      ),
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

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const out = tempFolder("quillo-timelog-bench-");
try {
  await buildPage(out.path);
  const server = await serveFolder(out.path);
  const browser = await launchChromium();
  try {
    const view = [];
    const plain = [];
    let eagerRows = 0;
    let typing = { view: null, plain: null };
    for (let run = 0; run < RUNS; run++) {
      // The baseline and the view alternate, so that both see the same machine.
      const base = await open(
        browser,
        `${new URL("timelog-bench.html", server.url)}?mode=plain`,
      );
      await rendered(base.page);
      plain.push(await elapsed(base.page));
      if (run === RUNS - 1)
        typing.plain = await typingLongest(
          base.page,
          base.page.getByLabel("Duration"),
        );
      await base.context.close();

      const tl = await open(
        browser,
        `${new URL("timelog-bench.html", server.url)}?mode=timelog`,
      );
      await tl.page.getByRole("combobox", { name: "Period" }).click();
      await tl.page.getByRole("option", { name: "Year to Date" }).click();
      await rendered(tl.page);
      view.push(await elapsed(tl.page));
      eagerRows = await tl.page.evaluate(() => window.__eagerRows);
      if (run === RUNS - 1)
        typing.view = await typingLongest(
          tl.page,
          tl.page.locator("[data-entry-id]").first().getByLabel("Duration"),
        );
      await tl.context.close();
    }
    const v = median(view);
    const p = median(plain);
    console.log(
      `Year to Date, 2,500 entries over 250 days: answer to painted list ${v.toFixed(0)} ms ` +
        `(${eagerRows} rows drawn, the rest of the days as placeholders) against plain DOM rows ${p.toFixed(0)} ms: ` +
        `ratio ${(v / p).toFixed(2)} (aim <= 2), medians of ${RUNS}`,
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

// The view's code arrives with the view, not with the main page's first script.
const assets = join(frontend, "dist", "assets");
if (existsSync(assets)) {
  const files = readdirSync(assets).filter((f) => f.endsWith(".js"));
  const first = files.filter((f) => /^(main|index)-/.test(f));
  const holding = files.filter((f) =>
    readFileSync(join(assets, f), "utf8").includes("Confirm removing this log"),
  );
  for (const f of first) {
    const size = statSync(join(assets, f)).size;
    console.log(
      `${f}: ${(size / 1024).toFixed(0)} KiB of 1024 KiB: ratio ${(size / 1048576).toFixed(2)} (aim < 1)`,
    );
  }
  console.log(
    `the Time Log's rows are in ${holding.join(", ") || "no script"}; ` +
      `in the first script: ${holding.some((f) => first.includes(f)) ? "yes (should not be)" : "no"}`,
  );
} else {
  console.log(
    "frontend/dist is not built: run scripts/build first for the script sizes",
  );
}
