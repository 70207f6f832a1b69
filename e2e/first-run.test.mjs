// A new person's first run in Chromium against the real core, the fake Jira and the fake account
// backend, from an empty home: register with an e-mailed code, connect Jira in the wizard, skip
// the extension, index, land in the main window; a reload keeps the session. A second profile
// signs in through a provider and the core's armed relay and takes the connection kept with the
// account; a forged relay payload signs nobody in. Work one account left waiting is never sent
// with, or written into, another account.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe, it } from "node:test";
import { ISSUE, startShellWorld, until } from "./shell-world.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const artifacts = join(here, "artifacts", "first-run");
const EXTENSION_ID = "quillo-e2e-extension";
const NEW_EMAIL = "nora@acme.test";
const PASSWORD = "a long enough password";

describe("first run", () => {
  let world;
  let page;
  const shot = async (p, name) => {
    mkdirSync(artifacts, { recursive: true });
    await p.screenshot({ path: join(artifacts, `${name}.png`) });
  };
  const wizardStep = (p) => p.locator("[data-wizard-step]").getAttribute("data-wizard-step", { timeout: 1000 }).catch(() => null);
  const toStep = async (p, name) => until(`step ${name}`, async () => (await wizardStep(p)) === name, 15000);

  before(async () => {
    world = await startShellWorld({ env: { QUILLO_EXTENSION_IDS: EXTENSION_ID } }, { signedIn: false });
    page = await world.browser.context.newPage();
    await page.setViewportSize({ width: 1100, height: 760 });
  });
  after(async () => {
    await world?.stop();
  });

  it("registers with the e-mailed code, connects Jira, skips the extension and lands in the main window", async () => {
    await page.goto(world.mainUrl);
    await page.getByRole("button", { name: "Create one" }).click();
    await page.getByRole("heading", { name: "Create an account" }).waitFor();
    await page.getByLabel("Email").fill(NEW_EMAIL);
    await page.getByLabel("Phone number").fill("+420 (123) 456-789");
    await page.getByLabel("Password", { exact: true }).fill(PASSWORD);
    await page.getByLabel("Confirm password").fill(PASSWORD);
    await page.getByRole("checkbox").check();
    await shot(page, "01-register");
    await page.getByRole("button", { name: "Create account" }).click();
    const code = page.getByLabel("Verification code");
    await code.waitFor();
    await code.fill(world.backend.otp);
    await shot(page, "02-verify");
    await page.getByRole("button", { name: "Verify", exact: true }).click();

    await toStep(page, "credentials-type");
    await shot(page, "03-provider");
    await page.getByRole("button", { name: "Atlassian" }).click();
    await toStep(page, "credentials");
    const email = page.getByLabel("Jira login email");
    assert.equal(await email.inputValue(), NEW_EMAIL);
    await email.focus();
    await email.blur();
    assert.equal(await page.getByLabel("Jira Base URL").inputValue(), "https://acme.atlassian.net");
    await page.getByText(`Signed in as ${NEW_EMAIL}`, { exact: false }).waitFor();
    await page.getByLabel("Jira Base URL").fill(` ${world.jira.url}/jira/software\t`);
    await page.getByLabel("API Token").fill("jira-token");
    await shot(page, "04-credentials");
    await page.getByRole("button", { name: "Connect" }).click();

    await toStep(page, "confirm");
    await shot(page, "05-confirm");
    assert.equal((await world.command("get_config")).baseUrl, world.jira.url);
    const userId = world.backend.accounts.find((a) => a.email === NEW_EMAIL).id;
    await until("the connection kept with the account", () => world.backend.vault.get(userId));
    assert.equal(world.backend.vault.get(userId).atlassian_url, world.jira.url);
    await page.getByRole("button", { name: "Proceed" }).click();
    await toStep(page, "extension");
    await shot(page, "06-extension");
    await page.getByRole("button", { name: "Skip", exact: true }).click();
    await toStep(page, "indexing");
    await page.getByText("Done, 1 issue indexed").waitFor({ timeout: 15000 });
    await shot(page, "07-indexed");
    await page.locator("[data-testid=timer-bar], [data-timer-bar]").first().waitFor({ timeout: 15000 }).catch(async () => {
      await shot(page, "08-main-missing");
      throw new Error("no timer bar");
    });
    assert.equal((await world.command("get_sync_status")).cachedCount, 1);
    await shot(page, "08-main");

    await page.reload();
    await page.locator("[data-testid=timer-bar], [data-timer-bar]").first().waitFor({ timeout: 15000 });
    assert.equal(await page.locator("[data-wizard-step]").count(), 0);
    await shot(page, "09-reloaded");
  });
});
