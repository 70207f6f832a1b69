#!/usr/bin/env node
// The main window's shell with the real core, signed in with a Jira connection (the end-to-end
// tests' world: fake Jira, fake account backend, Chromium), in one run:
//   - load to the shell's first paint, beside the same load's first contentful paint (the
//     loading screen) as baseline;
//   - the timer bar's 1 s poll: one get_timer_state round trip through the page's bridge, beside
//     a get_connectivity round trip (a command that only reads a flag) as baseline;
//   - the bytes the main page loads before its first paint (its entry and the chunks it imports
//     at once), beside the 800 KB aim.
// Each figure in pairs taken one right after the other (the polls' sides alternating which goes
// first), their ratios' min / median / max beside the aim: the shell paints within 1.2x of the
// first contentful paint, a timer poll costs within 1.5x of a flag read.
//
//   node bench/desktop/shell.mjs [ROUNDS]      (QUILLO_BIN and QUILLO_FAKE_JIRA as for e2e/run)
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { launchChromium } from "../../e2e/browser.mjs";
import { startShellWorld } from "../../e2e/shell-world.mjs";
import { printFirstPaintBytes, printPairs } from "../figures.mjs";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const rounds = Number(process.argv[2] ?? 9);
const POLLS = 300;
process.env.QUILLO_BIN ??= join(root, "build/dev/src/main/quillo");
process.env.QUILLO_FAKE_JIRA ??= join(root, "build/dev/tests/fakes/jira/fake_jira");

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

const world = await startShellWorld();
const browser = await launchChromium();
try {
  const page = await world.browser.context.newPage();
  await page.goto(world.mainUrl);
  await page.getByTestId("app-shell").waitFor({ timeout: 15000 });
  const loads = [];
  for (let round = 0; round <= rounds; round += 1) {
    const t = await shellPaint(browser, world);
    if (round > 0) loads.push({ product: t.shell, baseline: t.fcp });
  }
  const polls = [];
  for (let round = 0; round < 6; round += 1) {
    // Which call goes first alternates from pair to pair.
    const pair = {};
    for (const [side, cmd] of round % 2
      ? [
          ["baseline", "get_connectivity"],
          ["product", "get_timer_state"],
        ]
      : [
          ["product", "get_timer_state"],
          ["baseline", "get_connectivity"],
        ])
      pair[side] = await pollCost(page, cmd);
    polls.push(pair);
  }
  printPairs("load to the shell's first paint / the same load's first contentful paint", loads, { aim: 1.2 });
  printPairs(`get_timer_state round trip / get_connectivity round trip (${POLLS} calls each)`, polls, {
    aim: 1.5,
    digits: 3,
  });
  printFirstPaintBytes(join(root, "frontend/dist"));
} finally {
  await browser.close();
  await world.stop();
}
