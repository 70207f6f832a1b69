// Settings against the real core, the fake Jira and the fake account backend: every section as a
// person sees it, the daily goal reaching the core and the backend, a palette chosen in the main
// window re-theming the popover's page through the shared storage, the hourly rate saved with the
// stored connection, and forgetting the connection while a worklog waits for Jira.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { after, before, describe, it } from "node:test";
import { fileURLToPath } from "node:url";
import { startShellWorld, until } from "./shell-world.mjs";

const artifacts = join(dirname(fileURLToPath(import.meta.url)), "artifacts");
const SECTIONS = ["Profile", "General", "Reporting", "Goals", "Appearance", "Extensions", "Updates", "Connection Setup"];

describe("settings with the real core", () => {
  let world;
  let page;
  before(async () => {
    world = await startShellWorld();
    page = await world.browser.context.newPage();
    await page.setViewportSize({ width: 1100, height: 760 });
    await page.goto(world.mainUrl);
    await page.getByTestId("app-shell").waitFor({ timeout: 20000 });
    await page.getByRole("button", { name: "Settings" }).click();
    await page.getByRole("navigation", { name: "Settings sections" }).waitFor();
  });
  after(async () => {
    await world?.stop();
  });

  const section = (name) => page.getByRole("navigation", { name: "Settings sections" }).getByRole("button", { name, exact: true });
  const shown = (id) => page.locator(`[data-slide-view="${id}"][aria-hidden="false"]`);

  it("shows every section in light and dark", async () => {
    mkdirSync(artifacts, { recursive: true });
    for (const scheme of ["light", "dark"]) {
      await page.emulateMedia({ colorScheme: scheme });
      for (const name of SECTIONS) {
        await section(name).click();
        await page.waitForTimeout(400);
        const file = name.toLowerCase().replace(/ /g, "-");
        await page.screenshot({ path: join(artifacts, `settings-${file}-${scheme}.png`) });
      }
    }
    await page.emulateMedia({ colorScheme: "light" });
  });

  it("a new daily goal reaches the core and the account backend", async () => {
    await section("Goals").click();
    const slider = shown("goals").getByRole("slider", { name: "Daily hours goal" });
    await slider.focus();
    for (let i = 0; i < 3; i++) await page.keyboard.press("ArrowRight");
    await until("the goal in the core", async () => (await world.command("get_daily_goal")) === 11);
    await until("the goal in the backend", async () => (await world.backend.rows("goals")).some((r) => r.daily_hours === 11));
    assert.equal(await shown("goals").locator("[data-goal-hours]").textContent(), "11h");
  });

  it("a palette chosen here re-themes the popover's page", async () => {
    const popover = await world.browser.context.newPage();
    await popover.goto(new URL("tray-popover/", world.mainUrl.replace(/main\/$/, "")).href);
    await popover.waitForLoadState("load");
    const primaryOf = (p) =>
      p.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue("--joy-palette-primary-500").trim());
    await until("the popover's theme", async () => (await primaryOf(popover)) !== "");
    const before = await primaryOf(popover);
    await section("Appearance").click();
    await shown("theme").getByRole("button", { name: "Dual" }).click();
    await shown("theme").getByRole("button", { name: "Nordic Fjord" }).click();
    await until("the popover re-themed", async () => (await primaryOf(popover)) !== before);
    assert.equal(await popover.evaluate(() => localStorage.getItem("color-palette")), "nordic");
    await popover.close();
  });

  it("the hourly rate is saved with the stored connection", async () => {
    const connection = await world.command("get_config");
    await section("Reporting").click();
    await shown("reporting").getByRole("textbox", { name: "Hourly rate" }).fill("1500");
    await until("the rate in the core", async () => (await world.command("get_config")).hourlyRate === 1500);
    const saved = await world.command("get_config");
    assert.equal(saved.baseUrl, connection.baseUrl);
    assert.equal(saved.apiToken, connection.apiToken);
  });

  it("forgetting the connection with a worklog waiting names it and discards it only on consent", async () => {
    await world.stopJira();
    const startedAtMs = Date.now() - 5 * 60_000;
    await world.command("start_timer", { issueKey: "PROJ-1", issueId: "10001", startedAtMs });
    await world.command("stop_timer");
    await until("the queued write", async () => (await world.command("get_pending_writes_summary")).count === 1);
    await section("Connection Setup").click();
    await shown("jira").getByRole("button", { name: "Edit connection" }).click();
    await shown("jira").getByRole("button", { name: "Forget this connection" }).click();
    await shown("jira").getByText("1 change is not in Jira yet and will be discarded.").waitFor();
    await page.screenshot({ path: join(artifacts, "settings-forget-waiting.png") });
    assert.equal((await world.command("get_config")).baseUrl !== "", true);
    await shown("jira").getByRole("button", { name: "Discard and forget" }).click();
    await until("the connection forgotten", async () => (await world.command("has_config")) === false, 30000);
    await world.restartJira();
    await new Promise((r) => setTimeout(r, 1500));
    assert.deepEqual(await world.jiraWorklogs(), []);
  });
});
