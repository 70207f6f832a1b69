#!/usr/bin/env node
// The main window's shell with the real core, signed in with a Jira connection (the end-to-end
// tests' world: fake Jira, fake account backend, Chromium), in one run:
//   - load to the shell's first paint, beside the same load's first contentful paint (the
//     loading screen) as baseline;
//   - the timer bar's 1 s poll: one get_timer_state round trip through the page's bridge, beside
//     a get_connectivity round trip (a command that only reads a flag) as baseline;
//   - the main page's first script and its preloaded chunks, beside the 1 MiB budget.
//
//   node bench/desktop/shell.mjs [ROUNDS]      (QUILLO_BIN and QUILLO_FAKE_JIRA as for e2e/run)
import { readFileSync, statSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { launchChromium } from "../../e2e/browser.mjs";
import { startShellWorld } from "../../e2e/shell-world.mjs";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const rounds = Number(process.argv[2] ?? 9);
const POLLS = 300;
process.env.QUILLO_BIN ??= join(root, "build/dev/src/main/quillo");
process.env.QUILLO_FAKE_JIRA ??= join(root, "build/dev/tests/fakes/jira/fake_jira");

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};

// Marks the frame after the shell's element first appears.
const SHELL_PAINT_PROBE = () => {
  new MutationObserver((_, observer) => {
    if (!document.querySelector("[data-testid=app-shell]")) return;
    observer.disconnect();
    requestAnimationFrame(() => (window.__shellPaintMs = performance.now()));
  }).observe(document, { childList: true, subtree: true });
};

async function shellPaint(browser, world) {
  const context = await browser.newContext({ viewport: { width: 1100, height: 720 } });
  try {
    await world.routeBackend(context);
    await context.addInitScript(SHELL_PAINT_PROBE);
    const page = await context.newPage();
    await page.goto(world.mainUrl, { waitUntil: "load" });
    await page.waitForFunction(() => window.__shellPaintMs !== undefined, null, { timeout: 15000 });
    return page.evaluate(() => ({
      shell: window.__shellPaintMs,
      fcp: performance.getEntriesByName("first-contentful-paint")[0]?.startTime ?? NaN,
    }));
  } finally {
    await context.close();
  }
}

async function pollCost(page, cmd) {
  return page.evaluate(
    async ({ cmd, n }) => {
      const bridge = window.__QUILLO_BRIDGE__;
      for (let i = 0; i < 20; i++) await bridge.invoke(cmd, {});
      const t0 = performance.now();
      for (let i = 0; i < n; i++) await bridge.invoke(cmd, {});
      return (performance.now() - t0) / n;
    },
    { cmd, n: POLLS },
  );
}

function bundle() {
  const dist = join(root, "frontend/dist");
  const html = readFileSync(join(dist, "index.html"), "utf8");
  const entry = /<script type="module"[^>]*src="([^"]+)"/.exec(html)[1];
  const preloads = [...html.matchAll(/<link rel="modulepreload"[^>]*href="([^"]+)"/g)].map((m) => m[1]);
  const size = (p) => statSync(join(dist, p.replace(/^\//, ""))).size;
  return { entry: size(entry), firstLoad: size(entry) + preloads.reduce((a, p) => a + size(p), 0) };
}

const world = await startShellWorld();
const browser = await launchChromium();
try {
  const page = await world.browser.context.newPage();
  await page.goto(world.mainUrl);
  await page.getByTestId("app-shell").waitFor({ timeout: 15000 });
  const shell = [];
  const fcp = [];
  for (let round = 0; round <= rounds; round += 1) {
    const t = await shellPaint(browser, world);
    if (round === 0) continue;
    shell.push(t.shell);
    fcp.push(t.fcp);
  }
  const poll = [];
  const base = [];
  for (let round = 0; round < 5; round += 1) {
    poll.push(await pollCost(page, "get_timer_state"));
    base.push(await pollCost(page, "get_connectivity"));
  }
  const b = bundle();
  const mib = 1024 * 1024;
  console.log(`shell first paint      median ${median(shell).toFixed(0)} ms over ${shell.length} loads`);
  console.log(`first contentful paint median ${median(fcp).toFixed(0)} ms (baseline, same loads)`);
  console.log(`  ratio shell / first paint: ${(median(shell) / median(fcp)).toFixed(2)}x`);
  console.log(`get_timer_state round trip median ${median(poll).toFixed(3)} ms (${POLLS} calls x 5)`);
  console.log(`get_connectivity round trip median ${median(base).toFixed(3)} ms (baseline)`);
  console.log(`  ratio: ${(median(poll) / median(base)).toFixed(2)}x; share of the 1 s poll period: ${(median(poll) / 10).toFixed(3)} %`);
  console.log(`main page first script ${(b.entry / 1024).toFixed(1)} KiB, with preloaded chunks ${(b.firstLoad / 1024).toFixed(1)} KiB`);
  console.log(`  ratio to the 1 MiB budget: ${(b.entry / mib).toFixed(2)}x (first script), ${(b.firstLoad / mib).toFixed(2)}x (with chunks)`);
} finally {
  await browser.close();
  await world.stop();
}
