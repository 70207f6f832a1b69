// Logging out and signing in again with the same account: "Today" lists the day's worklogs as
// the fake Jira holds them within a few seconds, not after the next periodic revalidation.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { ISSUE, jiraStarted, startShellWorld, todayAt, until } from "./shell-world.mjs";

const EMAIL = "dana@example.test";
const PASSWORD = "correct horse battery staple";

describe("signing in again", () => {
  let world;
  let page;
  before(async () => {
    world = await startShellWorld();
    const started = Math.max(Date.now() - 2 * 3600_000, todayAt(0, 1));
    const seeded = await fetch(`${world.jira.url}/_fake/seed`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({
        worklogs: [{ issueId: ISSUE.id, started: jiraStarted(started), timeSpentSeconds: 1800, comment: null }],
      }),
    });
    assert.equal(seeded.status, 200);
    page = await world.browser.context.newPage();
    await page.setViewportSize({ width: 1280, height: 860 });
  });
  after(async () => {
    await world?.stop();
  });

  const step = () => page.locator("[data-wizard-step]").getAttribute("data-wizard-step", { timeout: 1000 }).catch(() => null);
  const todayRows = () => page.locator(`[data-row-key]`).filter({ hasText: ISSUE.key });

  it("shows the day's worklogs at once after the sign-in", async () => {
    await page.goto(world.mainUrl);
    await page.getByTestId("app-shell").waitFor({ timeout: 30000 });
    await todayRows().first().waitFor({ timeout: 20000 });
    const inJira = (await world.jiraWorklogs()).length;
    assert.equal(inJira, 1);

    await page.getByRole("button", { name: "Settings" }).click();
    await page.getByRole("button", { name: "Log out", exact: true }).click();
    await page.getByRole("button", { name: "Sign in", exact: true }).waitFor({ timeout: 30000 });
    await page.getByLabel("Email").fill(EMAIL);
    await page.getByLabel("Password", { exact: true }).fill(PASSWORD);
    await page.getByRole("button", { name: "Sign in", exact: true }).click();
    // The connection comes back from the account, or the wizard asks for it again.
    await until(
      "the Time Log",
      async () => {
        const at = await step();
        // A step read while it fades out is gone by the time its button is clicked: the click
        // gives up soon and the next look finds the step that followed.
        const press = (name) => page.getByRole("button", { name, exact: true }).click({ timeout: 1500 }).catch(() => undefined);
        if (at === "credentials-type") await press("Atlassian");
        // A connection the account restores fills the form by itself.
        if (at === "credentials" && (await page.getByLabel("Jira Base URL").isEditable().catch(() => false))) {
          await page.getByLabel("Jira Base URL").fill(world.jira.url);
          await page.getByLabel("API Token").fill("jira-token");
          await press("Connect");
        }
        if (at === "confirm") await press("Proceed");
        if (at === "extension") await press("Skip");
        return page.locator("[data-testid=timer-bar]").isVisible();
      },
      60000,
    );
    // Within a few seconds, far inside the periodic revalidation's 45 s.
    await until("the day's worklog in Today", async () => (await todayRows().count()) === inJira, 8000);
  });
});
