// The main window's shell against the real core, the fake Jira and the fake account backend:
// a signed-in user with a Jira connection picks an issue, times it, and the worklog reaches Jira
// once; with Jira down the worklog waits in the core's queue, the window says it is offline,
// and the worklog arrives once when Jira is back.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { after, before, describe, it } from "node:test";
import { fileURLToPath } from "node:url";
import { startShellWorld, until } from "./shell-world.mjs";

const artifacts = join(dirname(fileURLToPath(import.meta.url)), "artifacts");

describe("the main window's shell with the real core", () => {
  let world;
  let page;
  before(async () => {
    world = await startShellWorld();
    page = await world.browser.context.newPage();
  });
  after(async () => {
    await world?.stop();
  });

  /** Picks the issue, times it for over a minute (its start moved 61 s back) and stops it. */
  async function timeTheIssue() {
    const field = page.getByRole("combobox", { name: "Ticket" });
    await field.click();
    await field.fill("PROJ");
    await page.getByRole("option", { name: /PROJ-1 · Write the quarterly report/ }).click({ timeout: 15000 });
    await page.getByTestId("start-stop").click();
    await page.getByTestId("running-time").waitFor();
    await page.evaluate(() =>
      window.__QUILLO_BRIDGE__.invoke("update_timer_start", { startedAtMs: Date.now() - 61_000 }),
    );
    await until("the running time past a minute", async () =>
      /^00:01:/.test((await page.getByTestId("running-time").textContent()) ?? ""),
    );
    await page.getByTestId("start-stop").click();
    await page.getByTestId("running-time").waitFor({ state: "detached" });
  }

  const worklogsInJira = () =>
    until("the worklog in Jira", async () => {
      const list = await world.jiraWorklogs();
      return list.length > 0 ? list : null;
    }, 30000);

  it("a timed issue becomes one worklog in Jira", async () => {
    await page.goto(world.mainUrl);
    await page.getByTestId("app-shell").waitFor({ timeout: 15000 });
    // A reload finds the same session and connection.
    await page.reload();
    await page.getByTestId("app-shell").waitFor({ timeout: 15000 });
    await until("the issue index", async () => (await world.command("get_sync_status")).cachedCount > 0);

    mkdirSync(artifacts, { recursive: true });
    for (const scheme of ["light", "dark"]) {
      await page.emulateMedia({ colorScheme: scheme });
      await page.screenshot({ path: join(artifacts, `shell-${scheme}.png`) });
    }
    await page.emulateMedia({ colorScheme: "light" });

    await timeTheIssue();
    const logs = await worklogsInJira();
    await new Promise((r) => setTimeout(r, 1000));
    assert.equal((await world.jiraWorklogs()).length, 1, JSON.stringify(logs));
    assert.ok(logs[0].timeSpentSeconds >= 60);
  });

  it("with Jira down the worklog waits, the window shows it is offline, and it arrives once", async () => {
    await world.stopJira();
    await timeTheIssue();
    await page.getByText(/^Offline( · \d+ pending)?$/).waitFor({ timeout: 20000 });
    assert.ok((await world.command("get_pending_writes_summary")).count >= 1);

    await world.restartJira();
    const logs = await worklogsInJira();
    await until("an empty queue", async () => (await world.command("get_pending_writes_summary")).count === 0);
    assert.equal((await world.jiraWorklogs()).length, 1, JSON.stringify(logs));
  });
});
