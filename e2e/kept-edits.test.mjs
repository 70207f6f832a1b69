// What a person did a moment before their next action is kept, against the real core, the fake
// Jira and the local account backend: a connection added and then edited keeps the hourly rate and
// the fields of the connection stored by then; a row's day chosen right after typing a new start
// moves the typed start and duration; Start pressed while the chosen issue is still checked starts
// the timer when the check ends.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { after, before, describe, it } from "node:test";
import { fileURLToPath } from "node:url";
import { ISSUE, notice, startShellWorld, until, untilTodayInCore } from "./shell-world.mjs";

/** A local time `offset` days from today. */
const localDay = (offset, h = 0) => {
  const d = new Date();
  d.setDate(d.getDate() + offset);
  d.setHours(h, 0, 0, 0);
  return d;
};
/** The date popup's name of a day's button: "14 December 2026". */
const cellName = (d) => d.toLocaleDateString("en-GB", { day: "numeric", month: "long", year: "numeric" });
const artifacts = join(dirname(fileURLToPath(import.meta.url)), "artifacts", "kept-edits");
const startOf = (w) => Date.parse(w.started.replace(/\+0000$/, "Z"));

describe("edits made a moment before the next action", () => {
  let world;
  let page;
  /** The page's console, told in a failure's message. */
  const consoleLines = [];
  const jira = (path, init) => fetch(`${world.jira.url}${path}`, init).then((r) => r.json());
  const post = (path, body) => jira(path, { method: "POST", body: JSON.stringify(body), headers: { "content-type": "application/json" } });

  const shot = async (name) => {
    mkdirSync(artifacts, { recursive: true });
    await page.screenshot({ path: join(artifacts, `${name}.png`) });
  };

  before(async () => {
    world = await startShellWorld();
    await post("/_fake/seed", {
      worklogs: [{ id: "7001", issueId: ISSUE.id, author: { accountId: "acc-1", displayName: "Dana" }, started: localDay(0, 9).toISOString().replace("Z", "+0000"), timeSpentSeconds: 3600 }],
    });
    // The Time Log opens once the core holds the seeded day, so that the page's first answer has it.
    await untilTodayInCore(world, 1);
    page = await world.browser.context.newPage();
    page.on("console", (m) => consoleLines.push(`${m.type()}: ${m.text()}`));
    await page.setViewportSize({ width: 1100, height: 720 });
    await page.goto(world.mainUrl);
    await page.getByTestId("app-shell").waitFor({ timeout: 30000 });
    await until("the issue index", async () => (await world.command("get_sync_status")).cachedCount > 0, 30000);
  });
  after(async () => {
    await world?.stop();
  });

  it("a day chosen right after typing a new start moves the typed start and duration", async () => {
    const row = page.locator('[data-entry-id="7001"]');
    await row.waitFor({ timeout: 30000 });
    await row.getByLabel("Start time").fill("08:00");
    await row.getByLabel("Date").click();
    const yesterday = localDay(-1, 8);
    await page.getByRole("dialog", { name: "Choose a day" }).getByRole("button", { name: cellName(yesterday) }).click();
    await notice(page, `Moved to`);
    const moved = await until("the move in Jira", async () => {
      const [w] = await jira(`/_fake/worklogs?issue=${ISSUE.key}`);
      return w && startOf(w) === yesterday.getTime() ? w : null;
    }, 30000);
    assert.equal(moved.timeSpentSeconds, 7200);
    // Nothing later puts the stored start or duration back.
    await new Promise((r) => setTimeout(r, 2000));
    const [now] = await jira(`/_fake/worklogs?issue=${ISSUE.key}`);
    assert.deepEqual([startOf(now), now.timeSpentSeconds], [yesterday.getTime(), 7200]);
    const puts = (await jira("/_fake/requests")).filter((r) => r.method === "PUT" && /\/worklog\/7001/.test(r.path));
    assert.ok(puts.length >= 1, "the row's writes reached Jira");
  });

  it("Start pressed while the chosen issue is checked starts the timer when the check ends", async () => {
    const field = page.getByRole("combobox", { name: "Ticket" });
    await field.click();
    await field.fill("PROJ");
    const option = page.getByRole("option", { name: /PROJ-1 · Write the quarterly report/ });
    await option.waitFor({ timeout: 15000 });
    // Jira answers the status check slowly from now on.
    await post("/_fake/fault", { route: "search", kind: "delay", delayMs: 2500 });
    try {
      await option.click();
      const button = page.getByTestId("start-stop");
      await until("the check shown", async () => /Checking/.test((await button.textContent()) ?? ""), 5000);
      await shot("timer-bar-checking");
      // Pressed as a person does, without waiting for the button to look ready.
      await button.click({ force: true });
      await page.getByTestId("running-time").waitFor({ timeout: 20000 });
    } finally {
      await post("/_fake/fault", { route: "search", kind: "none" });
    }
    const timer = await world.command("get_timer_state");
    assert.equal(timer.isRunning, true);
    assert.equal(timer.issueKey, ISSUE.key);
    // Timed for over a minute and stopped: the worklog reaches Jira.
    const before = (await jira(`/_fake/worklogs?issue=${ISSUE.key}`)).length;
    await world.command("update_timer_start", { startedAtMs: Date.now() - 61_000 });
    await until("the running time past a minute", async () =>
      /^00:01:/.test((await page.getByTestId("running-time").textContent()) ?? ""),
    );
    await page.getByTestId("start-stop").click();
    await until("the timed worklog in Jira", async () => (await jira(`/_fake/worklogs?issue=${ISSUE.key}`)).length === before + 1, 30000);
  });

  it("shows worklog and draft rows with their dividers and room under the last", async () => {
    // Two timers without an issue, stopped: two drafts kept with the account. The rows show the
    // drafts whether the page has sent them to the backend yet or still holds them in its queue.
    const drafts = page.locator("[data-entry-id]").filter({ hasText: "Draft — until you assign a ticket" });
    // What each side holds, so that a failure says where the drafts went.
    const explain = async (err) => {
      await shot("draft-rows-missing");
      const held = {
        rows: await page.locator("[data-entry-id]").allTextContents(),
        backend: await world.backend.rows("draft_worklogs"),
        pageStorage: await page.evaluate(() => ({ ...localStorage })),
        timer: await world.command("get_timer_state"),
        console: consoleLines.slice(-40),
      };
      throw new Error(`${err.message}: ${JSON.stringify(held)}`);
    };
    // The core's timer is started only once the page has ended its last stop (no running time,
    // the button enabled again), as a person's next start comes after the stop they saw end: a start sent while
    // the page still ends a stop meets a button that shows Start over a timer already running.
    const button = page.getByTestId("start-stop");
    const idle = () =>
      until("the page's stop ended", async () => (await button.isEnabled()) && (await page.getByTestId("running-time").count()) === 0);
    for (const minutes of [30, 20]) {
      await idle();
      // Within today, so that the rows are in "Today" just after midnight too.
      const startedAtMs = Math.max(Date.now() - minutes * 60_000, new Date().setHours(0, 0, 0, 0));
      await world.command("start_timer", { issueKey: null, issueId: null, startedAtMs });
      await page.getByTestId("running-time").waitFor({ timeout: 15000 });
      await button.click();
      await page.getByTestId("running-time").waitFor({ state: "detached", timeout: 15000 }).catch(explain);
    }
    await until("two draft rows", async () => (await drafts.count()) === 2, 60000).catch(explain);
    // A divider under each draft but the list's last row.
    const borders = await drafts.evaluateAll((rows) =>
      rows.map((r) => [getComputedStyle(r).borderBottomStyle, r.parentElement.nextElementSibling === null]),
    );
    for (const [style, last] of borders) assert.equal(style, last ? "none" : "solid");
    for (const size of [{ width: 1100, height: 720 }, { width: 600, height: 450 }]) {
      await page.setViewportSize(size);
      for (const scheme of ["light", "dark"]) {
        await page.emulateMedia({ colorScheme: scheme });
        await page.waitForTimeout(300);
        await shot(`time-log-rows-${size.width}-${scheme}`);
      }
    }
    await page.setViewportSize({ width: 1100, height: 720 });
    await page.emulateMedia({ colorScheme: "light" });
  });

  it("a connection added and then edited keeps the rate and the connection stored by then", async () => {
    const section = (name) => page.getByRole("navigation", { name: "Settings sections" }).getByRole("button", { name, exact: true });
    const shown = (id) => page.locator(`[data-slide-view="${id}"][aria-hidden="false"]`);
    await page.getByRole("button", { name: "Settings" }).click();
    await section("Reporting").click();
    await shown("reporting").getByRole("textbox", { name: "Hourly rate" }).fill("1500");
    await until("the rate in the core", async () => (await world.command("get_config")).hourlyRate === 1500);

    await section("Connection Setup").click();
    await shown("jira").getByRole("button", { name: "Add new connection" }).click();
    await shown("jira").getByRole("button", { name: "Atlassian" }).click();
    const form = shown("create-form");
    // The site first: an e-mail typed into an empty form guesses a site of its own.
    await form.getByLabel("Jira Base URL").fill(world.jira.url);
    await form.getByLabel("Jira login email").fill("kim@example.test");
    await form.getByLabel("API Token").fill("second-token");
    await form.getByRole("button", { name: "Connect" }).click();
    await notice(page, "New connection successfully added");
    const added = await world.command("get_config");
    assert.deepEqual(
      [added.email, added.apiToken, added.hourlyRate],
      ["kim@example.test", "second-token", 1500],
    );

    await shown("jira").getByRole("button", { name: "Edit connection" }).click();
    const edit = shown("edit");
    await until("the edit form filled", async () => (await edit.getByLabel("Jira login email").inputValue()) === "kim@example.test");
    await edit.getByLabel("API Token").fill("third-token");
    await edit.getByRole("button", { name: "Save" }).click();
    await notice(page, "Connection updated");
    for (const scheme of ["light", "dark"]) {
      await page.emulateMedia({ colorScheme: scheme });
      await shot(`settings-connection-saved-${scheme}`);
    }
    await page.emulateMedia({ colorScheme: "light" });
    const edited = await world.command("get_config");
    assert.deepEqual(
      [edited.baseUrl, edited.email, edited.apiToken, edited.hourlyRate],
      [added.baseUrl, "kim@example.test", "third-token", 1500],
    );
    const copies = Object.values(await world.backend.credentials());
    assert.deepEqual(
      copies.map((c) => [c.email, c.token]),
      [["kim@example.test", "third-token"]],
    );
  });
});
