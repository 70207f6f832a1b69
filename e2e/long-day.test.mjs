// A day of many worklogs in the Time Log against the real core and the fake Jira: sixty ten-minute
// worklogs from 07:00. The list draws the rows near the visible part only, yet scrolls as one
// list to its last row; a block picked on the timeline brings its far row into view with the
// cursor in its duration, and the edit made there reaches Jira once.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { after, before, describe, it } from "node:test";
import { fileURLToPath } from "node:url";
import { ISSUE, jiraStarted, notice, startShellWorld, todayAt as today, until, untilTodayInCore } from "./shell-world.mjs";

const artifacts = join(dirname(fileURLToPath(import.meta.url)), "artifacts");
const MINUTE = 60_000;
const ROWS = 60;
// Every twelve minutes from 07:00: 07:00-07:10, 07:12-07:22, ... 18:48-18:58.
const startOfRow = (i) => today(7) + i * 12 * MINUTE;
const id = (i) => `w-${String(i).padStart(3, "0")}`;

describe("a long day in the Time Log", () => {
  let world;
  let page;
  const drawn = () => page.locator("[data-entry-id]").count();
  const view = () => page.locator('[data-view="timelog"]');
  const puts = async () =>
    (await (await fetch(`${world.jira.url}/_fake/requests`)).json()).filter(
      (r) => r.method === "PUT",
    );

  before(async () => {
    world = await startShellWorld();
    const worklogs = Array.from({ length: ROWS }, (_, i) => ({
      id: id(i),
      issueId: ISSUE.id,
      author: { accountId: "acc-1", displayName: "Dana" },
      started: jiraStarted(startOfRow(i)),
      timeSpentSeconds: 600,
      // Every third row has a note, a line taller than the others.
      comment:
        i % 3 === 0
          ? {
              type: "doc",
              version: 1,
              content: [
                {
                  type: "paragraph",
                  content: [{ type: "text", text: `Row ${i}` }],
                },
              ],
            }
          : undefined,
    }));
    const res = await fetch(`${world.jira.url}/_fake/seed`, {
      method: "POST",
      body: JSON.stringify({ worklogs }),
    });
    assert.equal(res.status, 200);
    await untilTodayInCore(world, ROWS);
    page = await world.browser.context.newPage();
    await page.setViewportSize({ width: 1100, height: 720 });
    await page.clock.setFixedTime(today(20));
    await page.goto(world.mainUrl);
    await page
      .getByTestId("day-timeline")
      .locator("canvas")
      .waitFor({ timeout: 30000 });
    await page
      .locator(`[data-entry-id="${id(ROWS - 1)}"]`)
      .waitFor({ timeout: 30000 });
  });
  after(async () => {
    await world?.stop();
  });

  it("draws the rows near the visible part and scrolls as one list to the last", async () => {
    assert.equal(
      await page.getByTestId("timelog-total").textContent(),
      "10h 0m",
    );
    const first = await drawn();
    assert.ok(first > 5 && first < ROWS / 2, `rows drawn at the top: ${first}`);
    // Newest first: the first worklog of the day is the list's last row. The list's two ends are
    // always drawn (the keyboard reaches them); the row before the last one is not.
    assert.equal(await page.locator(`[data-entry-id="${id(1)}"]`).count(), 0);
    await view().evaluate((el) => el.scrollTo({ top: el.scrollHeight }));
    const last = page.locator(`[data-entry-id="${id(0)}"]`);
    await last.waitFor({ timeout: 10000 });
    // The gaps stood for the rows' heights: at the end of the scroll the last row ends inside the view.
    await until("the last row in view", async () => {
      const [row, box] = await Promise.all([
        last.boundingBox(),
        view().boundingBox(),
      ]);
      return (
        row && row.y + row.height <= box.y + box.height + 1 && row.y >= box.y
      );
    });
    // The list's two ends are drawn at once; the rest follows the scroll a frame later.
    await until("the top rows no longer drawn", async () =>
      (await drawn()) < ROWS / 2 &&
      (await page.locator(`[data-entry-id="${id(ROWS - 2)}"]`).count()) === 0,
    );
    mkdirSync(artifacts, { recursive: true });
    await page.screenshot({ path: join(artifacts, "long-day-bottom.png") });
    await view().evaluate((el) => el.scrollTo({ top: 0 }));
    await page
      .locator(`[data-entry-id="${id(ROWS - 1)}"]`)
      .waitFor({ timeout: 10000 });
  });

  it("a block picked on the timeline brings its far row into view, and its edit reaches Jira once", async () => {
    // The timeline stands above the list, at the top of the view.
    await view().evaluate((el) => el.scrollTo({ top: 0 }));
    const canvas = page.getByTestId("day-timeline").locator("canvas");
    await until("the timeline in view", async () => {
      const [c, v] = await Promise.all([canvas.boundingBox(), view().boundingBox()]);
      return c && c.y >= v.y;
    });
    const box = await canvas.boundingBox();
    // The day's visible range: 05:30 to 22:00 (the clock stands at 20:00).
    const [from, to] = [today(5, 30), today(22)];
    const at = startOfRow(1) + 5 * MINUTE;
    await page.mouse.click(
      box.x + ((at - from) / (to - from)) * box.width,
      box.y + 20,
    );
    const row = page.locator(`[data-entry-id="${id(1)}"]`);
    const field = row.getByLabel("Duration");
    await until("the far row's duration focused", () =>
      field.evaluate((el) => el === document.activeElement).catch(() => false),
    );
    await until("the far row in view", async () => {
      const [r, v] = await Promise.all([
        row.boundingBox(),
        view().boundingBox(),
      ]);
      return r && r.y >= v.y && r.y + r.height <= v.y + v.height + 1;
    });
    await page.screenshot({ path: join(artifacts, "long-day-picked.png") });
    await field.fill("25m");
    await field.press("Enter");
    await notice(page, "Time log updated");
    const edited = await until("the edit in Jira", async () => {
      const w = (await world.jiraWorklogs()).find((x) => x.id === id(1));
      return w?.timeSpentSeconds === 1500 ? w : null;
    });
    assert.equal(edited.timeSpentSeconds, 1500);
    await page.waitForTimeout(1000);
    assert.equal(
      (await puts()).filter((r) => r.path.endsWith(`/worklog/${id(1)}`)).length,
      1,
    );
  });
});
