#!/usr/bin/env node
// First paint of the main page in Debian's Chromium: `quillo --headless` serving its embedded
// front end, beside the same built files (frontend/dist) on a plain static server, in one run.
// Rounds alternate between the two, each in a fresh browser context (empty cache); each round's
// pair gives a ratio; the first round is a warm-up and is not counted. Aim: the core serves the
// page within 1.2x of the static server's paint (its own part is the serving of the same files).
//
//   node bench/desktop/first-paint.mjs [ROUNDS]      (QUILLO_BIN: the core, default build/dev)
import { existsSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { launchChromium, serveFolder, startCore } from "../../e2e/browser.mjs";
import { printPairs } from "../figures.mjs";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const rounds = Number(process.argv[2] ?? 9);
const bin = process.env.QUILLO_BIN ?? join(root, "build/dev/src/main/quillo");
const dist = join(root, "frontend/dist");
if (!existsSync(join(dist, "index.html"))) throw new Error("frontend/dist is not built: cd frontend && npm run build");

/** Loads `url` in a fresh context; resolves with the page's paint timings in ms. */
async function paintOf(browser, url) {
  const context = await browser.newContext({ viewport: { width: 1100, height: 720 } });
  try {
    const page = await context.newPage();
    await page.goto(url, { waitUntil: "load" });
    return await page.evaluate(
      () =>
        new Promise((done, fail) => {
          const timer = setTimeout(() => fail(new Error("no first contentful paint within 10 s")), 10000);
          new PerformanceObserver((list) => {
            const fcp = list.getEntriesByName("first-contentful-paint")[0];
            if (!fcp) return;
            clearTimeout(timer);
            const fp = performance.getEntriesByName("first-paint")[0];
            done({ fcp: fcp.startTime, fp: fp ? fp.startTime : fcp.startTime });
          }).observe({ type: "paint", buffered: true });
        }),
    );
  } finally {
    await context.close();
  }
}

const core = await startCore({ bin });
const plain = await serveFolder(dist);
const browser = await launchChromium();
const targets = [
  { name: "quillo --headless", url: new URL("main/", core.url).href, fcp: [], fp: [] },
  { name: "static server", url: new URL("index.html", plain.url).href, fcp: [], fp: [] },
];
try {
  for (let round = 0; round <= rounds; round += 1) {
    for (const target of round % 2 ? targets : [...targets].reverse()) {
      const { fcp, fp } = await paintOf(browser, target.url);
      if (round === 0) continue;
      target.fcp.push(fcp);
      target.fp.push(fp);
    }
  }
} finally {
  await browser.close();
  await plain.close();
  await core.stop();
}
const pairs = (key) => targets[0][key].map((product, i) => ({ product, baseline: targets[1][key][i] }));
printPairs("first contentful paint, quillo --headless / a static server", pairs("fcp"), { aim: 1.2 });
printPairs("first paint, quillo --headless / a static server", pairs("fp"), { aim: 1.2 });
