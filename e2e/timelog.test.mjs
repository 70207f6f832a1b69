// The Time Log against the real core, the fake Jira and the fake account backend: a fortnight of
// worklogs shows by day and period; a row's duration, issue and day are changed, one row is
// deleted, a manual entry added and a draft posted to an issue, each reaching Jira exactly once;
// with Jira down the same changes wait as rows in the core's queue and arrive once when it returns.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { after, before, describe, it } from "node:test";
import { fileURLToPath } from "node:url";
import { ISSUE, notice, startShellWorld, until } from "./shell-world.mjs";

const artifacts = join(dirname(fileURLToPath(import.meta.url)), "artifacts");
const issue = (id, key, summary) => ({ id, key, fields: { summary, status: { statusCategory: { key: "indeterminate" } } } });
const ISSUES = [ISSUE, issue("10002", "PROJ-2", "Review the <b>budget</b>"), issue("10003", "PROJ-3", "Plan the offsite")];
const [P1, P2, P3] = ISSUES;

const MONTHS = ["January", "February", "March", "April", "May", "June", "July", "August", "September", "October", "November", "December"];
const localDay = (offset, h = 0, m = 0) => {
  const d = new Date();
  d.setDate(d.getDate() + offset);
  d.setHours(h, m, 0, 0);
  return d;
};
const jiraStarted = (d) => d.toISOString().replace("Z", "+0000");
const cellName = (d) => `${d.getDate()} ${MONTHS[d.getMonth()]} ${d.getFullYear()}`;
const dayKey = (d) => `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
const duration = (sec) => (sec >= 3600 ? `${Math.floor(sec / 3600)}h ${Math.floor((sec % 3600) / 60)}m` : `${Math.floor(sec / 60)}m`);
const me = { accountId: "acc-1", displayName: "Dana" };

// Today: eight half hours from 08:00, each changed once (four with Jira up, four with it down).
const TODAY = ["9001", "9002", "9003", "9004", "9005", "9006", "9007", "9008"].map((id, i) => ({
  id,
  issueId: i % 2 === 0 ? P1.id : P2.id,
  author: me,
  started: jiraStarted(localDay(0, 8 + i)),
  timeSpentSeconds: 1800,
}));
// The thirteen days before: one worklog a day, five minutes longer each day back.
const PAST = Array.from({ length: 13 }, (_, i) => ({
  id: String(9101 + i),
  issueId: P1.id,
  author: me,
  started: jiraStarted(localDay(-(i + 1), 10)),
  timeSpentSeconds: 1800 + 300 * (i + 1),
}));

describe("the Time Log with the real core", () => {
  let world;
  let page;
  const jira = (path, init) => fetch(`${world.jira.url}${path}`, init).then((r) => r.json());
  const seed = (body) => jira("/_fake/seed", { method: "POST", body: JSON.stringify(body), headers: { "content-type": "application/json" } });
  const worklogsOf = async (i) => jira(`/_fake/worklogs?issue=${i.key}`);
  const requests = async (method, pattern) => (await jira("/_fake/requests")).filter((r) => r.method === method && pattern.test(r.path));
  const row = (id) => page.locator(`[data-entry-id="${id}"]`);
  // The total, or null while the period loads (a placeholder stands in its place).
  const total = () => page.getByTestId("timelog-total").textContent({ timeout: 1000 }).catch(() => null);

  before(async () => {
    world = await startShellWorld();
    await seed({ issues: ISSUES.slice(1), worklogs: [...TODAY, ...PAST] });
    page = await world.browser.context.newPage();
    await page.setViewportSize({ width: 1200, height: 900 });
  });
  after(async () => {
    await world?.stop();
  });

  async function choosePeriod(label) {
    await page.getByRole("combobox", { name: "Period" }).click();
    await page.getByRole("option", { name: label, exact: true }).click();
  }

  async function pickIssue(scope, key) {
    const field = scope.getByRole("combobox");
    await field.click();
    await field.pressSequentially(key);
    const option = page.getByRole("option", { name: new RegExp(`^${key} · `) }).first();
    await option.waitFor({ timeout: 15000 });
    // The first option is the issue typed: chosen with the keyboard, as a person typing would.
    await field.press("ArrowDown");
    await field.press("Enter");
  }

  /** The four row changes, the manual entry and the draft's assignment, on the given rows and hours. */
  async function changeEverything([edit, move, reday, drop], entryHour, { offline = false } = {}) {
    const field = row(edit).getByLabel("Duration");
    await field.fill("45m");
    await field.press("Enter");
    await notice(page, "Time log updated");
    if (offline) {
      // The first write that cannot reach Jira takes the window offline, and its one notice
      // replaces whatever notice is showing: the next changes wait until it has come and gone.
      await page.locator("[data-offline-badge]").waitFor({ timeout: 30000 });
      await page.getByText("You're offline — changes will sync later").waitFor({ state: "hidden", timeout: 15000 });
    }

    await row(move).getByRole("button", { name: "Edit entry" }).click({ force: true });
    await pickIssue(row(move), P3.key);
    await row(move).getByRole("button", { name: "Save" }).click();
    await notice(page, `Moved to ${P3.key}`);

    await row(reday).getByLabel("Date").click();
    await page.getByRole("dialog", { name: "Choose a day" }).getByRole("button", { name: cellName(localDay(-1)) }).click();
    await row(reday).waitFor({ state: "detached", timeout: 15000 });

    await row(drop).getByRole("button", { name: "Delete entry" }).click();
    await row(drop).getByRole("button", { name: "Yes" }).click();
    await row(drop).waitFor({ state: "detached", timeout: 15000 });

    // A worklog typed by hand, then a draft typed by hand and posted to an issue.
    await page.getByRole("button", { name: "New entry" }).click();
    const panel = page.locator("[data-add-entry-panel]").first();
    await pickIssue(panel, P1.key);
    await panel.getByLabel("Start time").fill(`${entryHour}:00`);
    await panel.getByLabel("End time").fill(`${entryHour}:30`);
    await panel.getByRole("button", { name: "Save entry" }).click();
    await panel.getByRole("button", { name: "Save draft" }).waitFor();
    await panel.getByLabel("Start time").fill(`${entryHour + 1}:00`);
    await panel.getByLabel("End time").fill(`${entryHour + 1}:15`);
    await panel.getByRole("button", { name: "Save draft" }).click();
    await panel.getByRole("button", { name: "Close" }).click();
    const typed = page.locator("[data-entry-id]").filter({ hasText: "Draft — until you assign a ticket" });
    await typed.waitFor({ timeout: 15000 });
    const draft = row(await typed.getAttribute("data-entry-id"));
    await draft.getByTitle(/^Click to assign a Jira ticket/).click();
    await pickIssue(draft, P3.key);
    await draft.getByRole("button", { name: "Save" }).click();
    await notice(page, `Posted to ${P3.key}`);
    await draft.waitFor({ state: "detached", timeout: 15000 });
  }

  /** Jira's records of the changes: each exactly once. */
  async function assertInJiraOnce([edit, move, reday, drop], entryHour) {
    const at = (h, m = 0) => jiraStarted(localDay(0, h, m)).slice(0, 19);
    const sameStart = (w, d) => w.started.startsWith(jiraStarted(d).slice(0, 19)) || Date.parse(w.started.replace("+0000", "Z")) === d.getTime();
    await until("every change in Jira", async () => {
      const [w1, w2, w3] = await Promise.all(ISSUES.map(worklogsOf));
      const all = [...w1, ...w2, ...w3];
      const edited = all.find((w) => w.id === edit);
      const moved = w3.filter((w) => sameStart(w, localDay(0, 8 + TODAY.findIndex((t) => t.id === move))));
      const redayed = all.find((w) => w.id === reday);
      return (
        edited?.timeSpentSeconds === 2700 &&
        moved.length === 1 &&
        !all.some((w) => w.id === move || w.id === drop) &&
        redayed && sameStart(redayed, localDay(-1, 8 + TODAY.findIndex((t) => t.id === reday))) &&
        w1.filter((w) => sameStart(w, localDay(0, entryHour))).length === 1 &&
        w3.filter((w) => sameStart(w, localDay(0, entryHour + 1))).length === 1
      );
    }, 30000);
    // Once: one write per change, however often the pages refetched.
    assert.equal((await requests("PUT", new RegExp(`/worklog/${edit}$`))).length, 1, "the edit");
    assert.equal((await requests("PUT", new RegExp(`/worklog/${reday}$`))).length, 1, "the move to another day");
    assert.equal((await requests("DELETE", new RegExp(`/worklog/${move}$`))).length, 1, "the move's delete");
    assert.equal((await requests("DELETE", new RegExp(`/worklog/${drop}$`))).length, 1, "the delete");
    assert.equal((await requests("POST", /\/worklog$/)).length, 3, "the moved, the typed and the assigned worklog");
    assert.equal((await world.backend.rows("draft_worklogs")).length, 0, "the assigned draft is gone");
    void at;
  }

  it("shows today, a week and a custom range with their day groups and totals", async () => {
    await page.goto(world.mainUrl);
    await page.getByTestId("app-shell").waitFor({ timeout: 15000 });
    await until("the issue index", async () => (await world.command("get_sync_status")).cachedCount >= 3);
    await until("today's total", async () => (await total()) === "4h 0m", 45000);
    assert.equal(await page.locator("[data-entry-id]").count(), 8);
    // A summary from Jira is text, never markup.
    assert.equal(await page.locator("[data-screen='Time Log'] b").count(), 0);
    await page.getByText("Review the <b>budget</b>").first().waitFor();

    mkdirSync(artifacts, { recursive: true });
    for (const scheme of ["light", "dark"]) {
      await page.emulateMedia({ colorScheme: scheme });
      await page.screenshot({ path: join(artifacts, `timelog-day-${scheme}.png`) });
    }

    await choosePeriod("This Week");
    const sunday = localDay(-localDay(0).getDay());
    const week = [...TODAY, ...PAST].filter((w) => Date.parse(w.started.replace("+0000", "Z")) >= sunday.getTime());
    const days = new Map();
    for (const w of week) {
      const key = dayKey(new Date(Date.parse(w.started.replace("+0000", "Z"))));
      days.set(key, (days.get(key) ?? 0) + w.timeSpentSeconds);
    }
    await until("the week's total", async () => (await total()) === duration([...days.values()].reduce((a, b) => a + b, 0)));
    const groups = await page.locator("[data-day-group]").evaluateAll((els) => els.map((e) => e.getAttribute("data-day-group")));
    assert.deepEqual(groups, [...days.keys()].sort().reverse());
    for (const scheme of ["light", "dark"]) {
      await page.emulateMedia({ colorScheme: scheme });
      await page.screenshot({ path: join(artifacts, `timelog-week-${scheme}.png`) });
    }
    await page.emulateMedia({ colorScheme: "light" });

    // A custom range of the third to the fifth day back, chosen later day first.
    await choosePeriod("Custom Range");
    await page.getByRole("textbox", { name: "Custom range" }).click();
    const picker = page.getByRole("dialog", { name: "Choose a date range" });
    for (const back of [3, 5]) {
      const cell = picker.getByRole("button", { name: cellName(localDay(-back)) }).first();
      while (!(await cell.isVisible())) await picker.getByRole("button", { name: "Previous month" }).click();
      await cell.click();
    }
    const chosen = PAST.slice(2, 5);
    await until("the range's total", async () => (await total()) === duration(chosen.reduce((a, w) => a + w.timeSpentSeconds, 0)));
    const shown = await page.locator("[data-day-group]").evaluateAll((els) => els.map((e) => e.getAttribute("data-day-group")));
    assert.deepEqual(shown, [3, 4, 5].map((b) => dayKey(localDay(-b))));
    await choosePeriod("Today");
    await until("today's total", async () => (await total()) === "4h 0m");
  });

  it("sends each change of a row, a manual entry and an assigned draft to Jira once", async () => {
    await changeEverything(["9001", "9002", "9003", "9004"], 16);
    await assertInJiraOnce(["9001", "9002", "9003", "9004"], 16);
  });

  it("with Jira down the changes wait as rows and each arrives once when it returns", async () => {
    const kept = (await Promise.all(ISSUES.map(worklogsOf))).flat().map((w) => ({
      id: w.id,
      issueId: w.issueId,
      author: { accountId: w.author.accountId, displayName: w.author.displayName },
      started: w.started,
      timeSpentSeconds: w.timeSpentSeconds,
    }));
    await world.stopJira();
    await changeEverything(["9005", "9006", "9007", "9008"], 18, { offline: true });
    await page.getByTitle("Saved locally — will sync to Jira").first().waitFor({ timeout: 15000 });
    assert.ok((await world.command("get_pending_writes_summary")).count >= 4);

    await world.restartJira();
    await seed({ issues: ISSUES.slice(1), worklogs: kept });
    await until("an empty queue", async () => (await world.command("get_pending_writes_summary")).count === 0, 40000);
    await assertInJiraOnce(["9005", "9006", "9007", "9008"], 18);
  });
});
