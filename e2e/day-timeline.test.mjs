// The Time Log's day timeline against the real core, the fake Jira and the fake account backend:
// today holds 09:00-10:00 and 09:30-11:00 (one cluster of two), 13:00-14:00 after a 2 h gap, and
// 15:00-16:00 after a 1 h gap. A click in the 2 h gap fills it through the manual-entry panel, a
// Shift-click at the last block's left end stretches it back to 14:00, and a Shift-click on the
// cluster lays its two worklogs end to end: each change reaches the fake Jira once.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { after, before, describe, it } from "node:test";
import { fileURLToPath } from "node:url";
import { ISSUE, jiraStarted, startShellWorld, todayAt as today, until, untilTodayInCore } from "./shell-world.mjs";

const artifacts = join(dirname(fileURLToPath(import.meta.url)), "artifacts");
const MINUTE = 60_000;

const startOf = (w) => new Date(w.started.replace("+0000", "Z")).getTime();

describe("the day timeline in the Time Log", () => {
  let world;
  let page;
  let canvas;
  const puts = async () =>
    (await (await fetch(`${world.jira.url}/_fake/requests`)).json()).filter(
      (r) => r.method === "PUT",
    );

  before(async () => {
    world = await startShellWorld();
    const seed = [
      ["w-a", today(9), 60],
      ["w-b", today(9, 30), 90],
      ["w-c", today(13), 60],
      ["w-d", today(15), 60],
    ].map(([id, start, minutes]) => ({
      id,
      issueId: ISSUE.id,
      author: { accountId: "acc-1", displayName: "Dana" },
      started: jiraStarted(start),
      timeSpentSeconds: minutes * 60,
    }));
    const res = await fetch(`${world.jira.url}/_fake/seed`, {
      method: "POST",
      body: JSON.stringify({ worklogs: seed }),
    });
    assert.equal(res.status, 200);
    // The core holds the day before the page asks for it, so the Time Log's first answer has it.
    await untilTodayInCore(world, 4);
    page = await world.browser.context.newPage();
    // The page's clock stands at 20:00 of today: the day's free stretches end at the present, so
    // before 16:00 the seeded blocks would lie in the future and have no gap to stretch into.
    await page.clock.setFixedTime(today(20));
    await page.goto(world.mainUrl);
    await page.getByTestId("app-shell").waitFor({ timeout: 30000 });
    canvas = page.getByTestId("day-timeline").locator("canvas");
    await canvas.waitFor({ timeout: 30000 });
    await until(
      "the issue index",
      async () => (await world.command("get_sync_status")).cachedCount > 0,
    );
  });
  after(async () => {
    await world?.stop();
  });

  /** The pointer's position over a local time of today in the block band, from the label's hour lines. */
  async function pointAt(ms) {
    const box = await canvas.boundingBox();
    // The day's visible range: 05:30 to 22:00 unless something lies outside it.
    const [from, to] = [today(5, 30), today(22)];
    const now = today(20);
    const start = Math.min(from, now - 30 * MINUTE);
    return {
      x: box.x + ((ms - start) / (to - start)) * box.width,
      y: box.y + 20,
    };
  }
  const label = () => page.getByTestId("timeline-label").textContent();

  it("shows the cluster of two and its tooltip", async () => {
    const p = await pointAt(today(10, 30));
    await page.mouse.move(p.x, p.y);
    await until(
      "the cluster's label",
      async () => (await label()) === "2 overlapping entries",
    );
    const tooltip = await page.getByRole("tooltip").textContent();
    assert.match(tooltip, /PROJ-1 · 09:00–10:00 · 1h/);
    assert.match(tooltip, /PROJ-1 · 09:30–11:00 · 1h 30m/);
    mkdirSync(artifacts, { recursive: true });
    for (const scheme of ["light", "dark"]) {
      await page.emulateMedia({ colorScheme: scheme });
      await page.waitForTimeout(300);
      await page
        .getByTestId("day-timeline")
        .screenshot({ path: join(artifacts, `day-timeline-${scheme}.png`) });
    }
    await page.emulateMedia({ colorScheme: "light" });
  });

  it("a click in the 2 h gap fills it with one worklog of that start and length", async () => {
    const p = await pointAt(today(12));
    await page.mouse.move(p.x, p.y);
    await until(
      "the gap's proposal",
      async () => (await label()) === "11:00 – 13:00 · 2h",
    );
    await page.mouse.click(p.x, p.y);
    const panel = page.locator("[data-fill-gap-drawer]");
    const picker = panel.getByRole("combobox", { name: "Ticket" });
    await picker.click();
    await page
      .getByRole("option", { name: /PROJ-1 · Write the quarterly report/ })
      .click({ timeout: 15000 });
    await page.waitForTimeout(500);
    await page.screenshot({ path: join(artifacts, "day-timeline-fill.png") });
    // By keyboard: the shell's floating "New entry" button lies over the panel's lower right corner.
    await panel.getByRole("button", { name: "Save entry" }).press("Enter");
    const added = await until(
      "the new worklog in Jira",
      async () => {
        const list = await world.jiraWorklogs();
        return list.find((w) => !w.id.startsWith("w-"));
      },
      30000,
    );
    assert.equal(startOf(added), today(11));
    assert.equal(added.timeSpentSeconds, 2 * 3600);
    await page.waitForTimeout(1000);
    assert.equal((await world.jiraWorklogs()).length, 5);
  });

  it("Shift-click at a block's left end stretches its start back to its neighbour, once", async () => {
    await page.keyboard.press("Escape");
    await page.getByTestId("day-timeline").scrollIntoViewIfNeeded();
    const p = await pointAt(today(15, 2));
    await page.keyboard.down("Shift");
    await page.mouse.move(p.x, p.y);
    await until("the extension's label", async () =>
      /^PROJ-1 · 15:00 – 16:00 · 1h\s+14:00 – 16:00 · 2h$/.test(await label()),
    );
    await page.mouse.click(p.x, p.y);
    await page.keyboard.up("Shift");
    const moved = await until(
      "the stretched worklog",
      async () => {
        const w = (await world.jiraWorklogs()).find((x) => x.id === "w-d");
        return startOf(w) === today(14) ? w : null;
      },
      30000,
    );
    assert.equal(moved.timeSpentSeconds, 2 * 3600);
    await page.waitForTimeout(1000);
    assert.equal(
      (await puts()).filter((r) => r.path.endsWith("/worklog/w-d")).length,
      1,
    );
  });

  it("Shift-click on the cluster lays its worklogs end to end", async () => {
    const p = await pointAt(today(10));
    await page.keyboard.down("Shift");
    await page.mouse.move(p.x, p.y);
    await until(
      "the fix's label",
      async () =>
        (await label()) === "Fix 2 overlapping entries · click to apply",
    );
    await page.mouse.click(p.x, p.y);
    await page.keyboard.up("Shift");
    // 60 and 90 minutes over 09:00-11:00: 48 and 72 minutes.
    const fixed = await until(
      "both worklogs laid out",
      async () => {
        const list = await world.jiraWorklogs();
        const a = list.find((w) => w.id === "w-a");
        const b = list.find((w) => w.id === "w-b");
        return a.timeSpentSeconds === 48 * 60 && startOf(b) === today(9, 48)
          ? { a, b }
          : null;
      },
      30000,
    );
    assert.equal(startOf(fixed.a), today(9));
    assert.equal(fixed.b.timeSpentSeconds, 72 * 60);
    await page.mouse.move(p.x, p.y + 100);
    await page.waitForTimeout(800);
    await page
      .getByTestId("day-timeline")
      .screenshot({ path: join(artifacts, "day-timeline-after.png") });
  });
});
