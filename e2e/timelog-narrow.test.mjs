// The Time Log in the smallest window the program allows (600×450), against the real core, the
// fake Jira and the local account backend: every row, drafts included, shows its whole key and its
// fields, in one set of columns, with nothing over them; a comment changed from its row reaches
// Jira once, and a later change of the duration keeps it; a comment changed while Jira is down
// waits in the core's queue and arrives once when Jira is back.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { after, before, describe, it } from "node:test";
import { fileURLToPath } from "node:url";
import { ISSUE, notice, startShellWorld, until } from "./shell-world.mjs";

const artifacts = join(dirname(fileURLToPath(import.meta.url)), "artifacts", "timelog-narrow");
// A key as long as real ones often are, and a summary too long for any narrow row.
const LONG = {
  id: "10002",
  key: "PLATFORM-1234",
  fields: { summary: "Investigate the flaky deployment pipeline on the staging cluster", status: { statusCategory: { key: "indeterminate" } } },
};
const me = { accountId: "acc-1", displayName: "Dana" };
const todayAt = (h, m = 0) => {
  const d = new Date();
  d.setHours(h, m, 0, 0);
  return d;
};
const jiraStarted = (d) => d.toISOString().replace("Z", "+0000");
const adf = (text) => ({ type: "doc", version: 1, content: [{ type: "paragraph", content: [{ type: "text", text }] }] });
/** The text of a comment document. */
const adfText = (node) => (!node ? "" : node.type === "text" ? node.text : (node.content ?? []).map(adfText).join(""));
// Early in the day, so that the rows are today's whatever the hour the test runs.
const WORKLOGS = [
  { id: "8001", issueId: ISSUE.id, author: me, started: jiraStarted(todayAt(0, 5)), timeSpentSeconds: 3600, comment: adf("Outline and figures") },
  { id: "8002", issueId: LONG.id, author: me, started: jiraStarted(todayAt(0, 10)), timeSpentSeconds: 1800 },
  { id: "8003", issueId: LONG.id, author: me, started: jiraStarted(todayAt(0, 20)), timeSpentSeconds: 2700, comment: adf("Pipeline logs") },
];

describe("the Time Log at the window's minimum size", () => {
  let world;
  let page;
  const jira = (path, init) => fetch(`${world.jira.url}${path}`, init).then((r) => r.json());
  const seed = (body) => jira("/_fake/seed", { method: "POST", body: JSON.stringify(body), headers: { "content-type": "application/json" } });
  const worklog = async (issue, id) => (await jira(`/_fake/worklogs?issue=${issue.key}`)).find((w) => w.id === id);
  const puts = async (id) => (await jira("/_fake/requests")).filter((r) => r.method === "PUT" && r.path.endsWith(`/worklog/${id}`));
  const row = (id) => page.locator(`[data-entry-id="${id}"]`);
  /** Scrolls the Time Log to its top, where the New entry button shows. */
  const toTop = () =>
    page.locator('[data-screen="Time Log"]').evaluate((el) => {
      let box = el;
      while (box && box.scrollHeight <= box.clientHeight) box = box.parentElement;
      box?.scrollTo(0, 0);
    });
  /** A picture of the window once the New entry button has stopped growing or shrinking. */
  const shot = async (name) => {
    await page.waitForFunction(() => document.querySelector('button[aria-label="New entry"]')?.getAnimations().length === 0);
    mkdirSync(artifacts, { recursive: true });
    await page.screenshot({ path: join(artifacts, `${name}.png`) });
  };

  before(async () => {
    world = await startShellWorld({}, { issues: [ISSUE, LONG] });
    await seed({ worklogs: WORKLOGS });
    page = await world.browser.context.newPage();
    await page.setViewportSize({ width: 1100, height: 720 });
    await page.goto(world.mainUrl);
    await page.getByTestId("app-shell").waitFor({ timeout: 30000 });
    await until("the issue index", async () => (await world.command("get_sync_status")).cachedCount >= 2, 30000);
    for (const w of WORKLOGS) await row(w.id).waitFor({ timeout: 30000 });
    // A draft typed by hand, in the wide window where the form has room beside the list.
    await page.getByRole("button", { name: "New entry" }).click();
    const panel = page.locator("[data-add-entry-panel]").first();
    await panel.getByLabel("Start time").fill("00:40");
    await panel.getByLabel("End time").fill("00:55");
    await panel.getByRole("button", { name: "Save draft" }).click();
    await panel.getByRole("button", { name: "Close" }).click();
    await page.locator("[data-entry-id]").filter({ hasText: "Draft — until you assign a ticket" }).waitFor({ timeout: 15000 });
    await page.getByText("Entry saved").waitFor({ state: "hidden", timeout: 15000 });
    await page.setViewportSize({ width: 600, height: 450 });
  });
  after(async () => {
    await world?.stop();
  });

  it("shows every row's whole key and its fields in one set of columns, with nothing over them", async () => {
    const ids = await page.locator("[data-entry-id]").evaluateAll((rows) => rows.map((r) => r.getAttribute("data-entry-id")));
    assert.equal(ids.length, 4);
    for (const scheme of ["light", "dark"]) {
      await page.emulateMedia({ colorScheme: scheme });
      const columns = new Set();
      for (const id of ids) {
        await row(id).scrollIntoViewIfNeeded();
        const seen = await row(id).evaluate((el) => {
          const key = el.querySelector(".timelog-key, .MuiChip-root");
          const left = el.querySelector(".timelog-row-left").getBoundingClientRect();
          const k = key.getBoundingClientRect();
          const duration = el.querySelector('input[aria-label="Duration"]');
          const d = duration.getBoundingClientRect();
          const atDuration = document.elementFromPoint(d.x + d.width / 2, d.y + d.height / 2);
          return {
            key: key.textContent,
            keyWhole: key.scrollWidth <= key.clientWidth + 1 && k.left >= left.left - 1 && k.right <= left.right + 1,
            durationInSight: atDuration === duration,
            durationRight: Math.round(d.right),
            inWindow: d.right <= window.innerWidth && d.bottom <= window.innerHeight,
          };
        });
        assert.ok(seen.keyWhole, `the whole key of ${id} (${seen.key}) in ${scheme}`);
        assert.ok(seen.inWindow && seen.durationInSight, `the duration of ${id} in sight, nothing over it, in ${scheme}`);
        columns.add(seen.durationRight);
      }
      assert.equal(columns.size, 1, `one column of durations in ${scheme}: ${[...columns]}`);
      // The first rows at the top, where the New entry button shows, and the last at the end.
      await toTop();
      await shot(`timelog-600-${scheme}-top`);
      await row(ids.at(-1)).scrollIntoViewIfNeeded();
      await shot(`timelog-600-${scheme}-rows`);
    }
    await page.emulateMedia({ colorScheme: "light" });
  });

  it("sends a comment changed from its row to Jira once, and a later duration change keeps it", async () => {
    await row("8001").scrollIntoViewIfNeeded();
    await row("8001").getByRole("button", { name: "Outline and figures" }).click();
    const field = row("8001").getByLabel("Comment");
    await field.fill("Outline, figures and the summary");
    await field.press("Enter");
    await notice(page, "Comment updated");
    await until("the comment in Jira", async () => adfText((await worklog(ISSUE, "8001"))?.comment) === "Outline, figures and the summary", 30000);
    assert.equal((await worklog(ISSUE, "8001")).timeSpentSeconds, 3600, "the duration stays");
    assert.equal((await puts("8001")).length, 1, "one write");

    const duration = row("8001").getByLabel("Duration");
    await duration.fill("45m");
    await duration.press("Enter");
    await notice(page, "Time log updated");
    await until("the duration in Jira", async () => (await worklog(ISSUE, "8001"))?.timeSpentSeconds === 2700, 30000);
    assert.equal(adfText((await worklog(ISSUE, "8001")).comment), "Outline, figures and the summary");
    assert.equal((await puts("8001")).length, 2, "one write per change");
    // The row keeps showing it too: the store keeps a comment that an update did not name.
    await row("8001").getByRole("button", { name: "Outline, figures and the summary" }).waitFor();
  });

  it("with Jira down a changed comment waits in the queue and arrives once when Jira is back", async () => {
    const kept = [...(await jira(`/_fake/worklogs?issue=${ISSUE.key}`)), ...(await jira(`/_fake/worklogs?issue=${LONG.key}`))].map((w) => ({
      id: w.id,
      issueId: w.issueId,
      author: { accountId: w.author.accountId, displayName: w.author.displayName },
      started: w.started,
      timeSpentSeconds: w.timeSpentSeconds,
      ...(w.comment ? { comment: w.comment } : {}),
    }));
    await world.stopJira();
    await row("8003").scrollIntoViewIfNeeded();
    await row("8003").getByRole("button", { name: "Pipeline logs" }).click();
    const field = row("8003").getByLabel("Comment");
    await field.fill("Pipeline logs, second run");
    await field.press("Enter");
    await until("the comment in the queue", async () => (await world.command("get_pending_writes_summary")).count >= 1, 30000);
    await row("8003").getByRole("button", { name: "Pipeline logs, second run" }).waitFor({ timeout: 15000 });

    await world.restartJira();
    await seed({ worklogs: kept });
    await until("an empty queue", async () => (await world.command("get_pending_writes_summary")).count === 0, 40000);
    const sent = await worklog(LONG, "8003");
    assert.equal(adfText(sent.comment), "Pipeline logs, second run");
    assert.equal(sent.timeSpentSeconds, 2700, "the duration stays");
    assert.equal((await puts("8003")).length, 1, "one write");
  });
});
