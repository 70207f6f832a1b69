#!/usr/bin/env node
// Day timeline drawing, each figure beside its baseline in the same run, in pairs whose sides
// alternate which goes first:
// - a 2 s drag over a day of ENTRIES entries (40 unless told): frames drawn against the
//   animation-frame ticks of an empty page over the same 2 s in the same browser context (aim
//   >= 0.95x), and the longest task during each drag (aim: none over 50 ms);
// - idle: draws per second with nothing moving (aim 0), against the empty page's ticks;
// - device pixel ratio 2: the canvas's pixel width against its CSS width (aim 2.0).
// Screenshots at DPR 2, light and dark, go to bench/timeline/artifacts/.
// Usage: node bench/timeline/timeline-drag.mjs [ENTRIES] [ROUNDS]  (after scripts/setup; 40 and 5)
import { mkdirSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { launchChromium, serveFolder, tempFolder } from "../../e2e/browser.mjs";
import { printPairs, spread } from "../figures.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const frontend = join(here, "..", "..", "frontend");
const requireFrontend = createRequire(join(frontend, "package.json"));
const { build } = await import(requireFrontend.resolve("vite"));
const react = (await import(requireFrontend.resolve("@vitejs/plugin-react"))).default;

const DRAG_MS = 2000;
const IDLE_MS = 2000;
const ENTRIES = Number(process.argv[2] ?? 40);
const ROUNDS = Number(process.argv[3] ?? 5);

async function buildPage(outDir) {
  const modules = join(frontend, "node_modules");
  await build({
    configFile: false,
    logLevel: "warn",
    root: here,
    base: "./",
    plugins: [react()],
    define: { __QUILLO_DEBUG_ID__: '"bench"' },
    // The page's own imports resolve from the front end's packages, as its modules' do.
    resolve: {
      alias: [
        {
          find: /^(react|react-dom|@tanstack\/react-query)(\/.*)?$/,
          replacement: `${modules}/$1$2`,
        },
      ],
    },
    build: {
      outDir,
      emptyOutDir: true,
      rollupOptions: { input: join(here, "timeline-bench.html") },
    },
  });
}

/** Counts animation-frame ticks of the page for `ms`. */
const countTicks = (ms) =>
  new Promise((resolve) => {
    let ticks = 0;
    const end = performance.now() + ms;
    const step = (t) => {
      if (t >= end) return resolve(ticks);
      ticks += 1;
      requestAnimationFrame(step);
    };
    requestAnimationFrame(step);
  });

/** Counts pictures handed to visible canvases and records long tasks, from before the page's scripts run. */
function instrument() {
  window.__draws = 0;
  window.__longTasks = [];
  const copy = CanvasRenderingContext2D.prototype.drawImage;
  CanvasRenderingContext2D.prototype.drawImage = function (...args) {
    if (this.canvas.isConnected) window.__draws += 1;
    return copy.apply(this, args);
  };
  const transfer = ImageBitmapRenderingContext.prototype.transferFromImageBitmap;
  ImageBitmapRenderingContext.prototype.transferFromImageBitmap = function (...args) {
    window.__draws += 1;
    return transfer.apply(this, args);
  };
  new PerformanceObserver((list) => {
    for (const e of list.getEntries()) window.__longTasks.push({ start: e.startTime, duration: e.duration });
  }).observe({ type: "longtask", buffered: true });
}

async function measure(browser, url, { dark, emptyFirst, shots }) {
  const context = await browser.newContext({
    viewport: { width: 1000, height: 260 },
    deviceScaleFactor: 2,
  });
  await context.addInitScript(
    ([mode]) => {
      if (location.protocol.startsWith("http")) localStorage.setItem("joy-mode", mode);
    },
    [dark ? "dark" : "light"],
  );
  await context.addInitScript(instrument);
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));

  // The baseline: an empty page's animation-frame ticks over the drag's length, in this context,
  // before or after the drag.
  const empty = async () => {
    await page.goto("about:blank");
    return page.evaluate(countTicks, DRAG_MS);
  };
  const emptyTicks = emptyFirst ? await empty() : null;

  await page.goto(url);
  const canvas = page.locator("canvas");
  await canvas.waitFor();
  await page.evaluate(() => document.fonts.ready);
  await page.waitForTimeout(500);
  const box = await canvas.boundingBox();
  const sizes = await canvas.evaluate((c) => ({
    pixel: c.width,
    css: c.clientWidth,
  }));

  // Idle: nothing moves, nothing should be drawn.
  const idleBefore = await page.evaluate(() => window.__draws);
  await page.waitForTimeout(IDLE_MS);
  const idleDraws = (await page.evaluate(() => window.__draws)) - idleBefore;

  // A drag across the free evening (18:00 to 22:00 lies in the right quarter), back and forth.
  const y = box.y + 20;
  const left = box.x + box.width * 0.8;
  const right = box.x + box.width * 0.98;
  await page.mouse.move(left, y);
  await page.mouse.down();
  // One short drag first, so that the measured one does not pay for compiling the code it runs.
  await page.evaluate(
    ([from, top]) =>
      new Promise((resolve) => {
        const target = document.querySelector("canvas");
        let n = 0;
        const id = setInterval(() => {
          target.dispatchEvent(
            new PointerEvent("pointermove", {
              clientX: from + (n % 40),
              clientY: top,
              pointerId: 1,
            }),
          );
          if (++n > 60) {
            clearInterval(id);
            resolve();
          }
        }, 4);
      }),
    [left, y],
  );
  await page.evaluate(() => {
    window.__dragDraws = window.__draws;
  });
  const measuredFrom = await page.evaluate(() => performance.now());
  // The pointer moves at 250 Hz, faster than frames come, as a mouse does: from inside the page,
  // since each move sent from here would wait for a round trip.
  const moves = await page.evaluate(
    ([from, to, top, ms]) =>
      new Promise((resolve) => {
        const target = document.querySelector("canvas");
        const started = performance.now();
        let count = 0;
        const id = setInterval(() => {
          const t = performance.now() - started;
          if (t >= ms) {
            clearInterval(id);
            resolve(count);
            return;
          }
          const phase = (t % 1000) / 1000;
          const clientX = from + (to - from) * (phase < 0.5 ? phase * 2 : 2 - phase * 2);
          target.dispatchEvent(
            new PointerEvent("pointermove", {
              clientX,
              clientY: top,
              pointerId: 1,
              bubbles: true,
            }),
          );
          count += 1;
        }, 4);
      }),
    [left, right, y, DRAG_MS],
  );
  const drag = await page.evaluate((since) => {
    const now = performance.now();
    return {
      draws: window.__draws - window.__dragDraws,
      elapsed: now - since,
      longest: Math.max(0, ...window.__longTasks.filter((t) => t.start >= since).map((t) => t.duration)),
    };
  }, measuredFrom);
  if (shots)
    await page.screenshot({
      path: join(here, "artifacts", `timeline-drag-${dark ? "dark" : "light"}.png`),
    });
  await page.mouse.up();
  await page.mouse.move(box.x + box.width * 0.2, y);
  await page.waitForTimeout(400);
  if (shots)
    await page.screenshot({
      path: join(here, "artifacts", `timeline-${dark ? "dark" : "light"}.png`),
    });
  const ticks = emptyTicks ?? (await empty());
  await context.close();
  if (errors.length) throw new Error(errors.join("\n"));
  const expectedTicks = (ticks * drag.elapsed) / DRAG_MS;
  return { emptyTicks: ticks, drag, expectedTicks, idleDraws, sizes, moves };
}

const out = tempFolder("quillo-timeline-bench-");
mkdirSync(join(here, "artifacts"), { recursive: true });
try {
  await buildPage(out.path);
  const server = await serveFolder(out.path);
  const browser = await launchChromium();
  try {
    for (const dark of [false, true]) {
      const scheme = dark ? "dark" : "light";
      const runs = [];
      for (let round = 0; round < ROUNDS; round++)
        runs.push(
          await measure(browser, `${server.url}timeline-bench.html?entries=${ENTRIES}`, {
            dark,
            emptyFirst: round % 2 === 1,
            shots: round === 0,
          }),
        );
      printPairs(
        `[${scheme}] drag over ${ENTRIES} entries: frames drawn / an empty page's ticks over the same time`,
        runs.map((r) => ({ product: r.drag.draws, baseline: r.expectedTicks })),
        { atLeast: 0.95, unit: "frames", digits: 0 },
      );
      const longest = runs.map((r) => r.drag.longest);
      const worst = spread(longest);
      console.log(
        `[${scheme}] longest task of each drag: ${longest.map((x) => x.toFixed(0)).join(" ")} ms, min / median / max ` +
          `${worst.min.toFixed(0)} / ${worst.median.toFixed(0)} / ${worst.max.toFixed(0)}   aim: none over 50` +
          (worst.max <= 50 ? "  met" : "  NOT met") +
          `; ${spread(runs.map((r) => r.moves)).median} pointer moves a drag`,
      );
      const idle = spread(runs.map((r) => r.idleDraws / (IDLE_MS / 1000)));
      console.log(
        `[${scheme}] idle: ${idle.min.toFixed(1)} / ${idle.median.toFixed(1)} / ${idle.max.toFixed(1)} draws/s against ` +
          `${(spread(runs.map((r) => r.emptyTicks)).median / (DRAG_MS / 1000)).toFixed(1)} empty-page ticks/s (aim 0)`,
      );
      const { sizes } = runs[0];
      console.log(
        `[${scheme}] DPR 2: canvas ${sizes.pixel} px for ${sizes.css} CSS px: ratio ${(sizes.pixel / sizes.css).toFixed(2)} (aim 2.00)`,
      );
    }
  } finally {
    await browser.close();
    await server.close();
  }
} finally {
  out.remove();
}
