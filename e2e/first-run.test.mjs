// A new person's first run in Chromium against the real core, the fake Jira and the fake account
// backend, from an empty home: register with an e-mailed code, connect Jira in the wizard, skip
// the extension, index, land in the main window; a reload keeps the session. Work one account
// left waiting is never sent with, or written into, another account.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe, it } from "node:test";
import { ISSUE, registerWithCode, startShellWorld, until } from "./shell-world.mjs";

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
    const shots = { form: "01-register", "code-filled": "02-verify" };
    await registerWithCode(page, world, { email: NEW_EMAIL, phone: "+420 (123) 456-789", password: PASSWORD }, async (step) => {
      if (shots[step]) await shot(page, shots[step]);
    });

    await toStep(page, "credentials-type");
    await shot(page, "03-provider");
    await page.getByRole("button", { name: "Atlassian" }).click();
    await toStep(page, "credentials");
    const email = page.getByLabel("Jira login email");
    assert.equal(await email.inputValue(), NEW_EMAIL);
    await email.focus();
    await email.blur();
    assert.equal(await page.getByLabel("Jira Base URL").inputValue(), "https://acme.atlassian.net");
    await page.getByLabel("Jira Base URL").fill(` ${world.jira.url}/jira/software\t`);
    await page.getByLabel("API Token").fill("jira-token");
    await shot(page, "04-credentials");
    await page.getByRole("button", { name: "Connect" }).click();

    await toStep(page, "confirm");
    await shot(page, "05-confirm");
    assert.equal((await world.command("get_config")).baseUrl, world.jira.url);
    const userId = (await world.backend.accounts()).find((a) => a.email === NEW_EMAIL).id;
    const kept = await until("the connection kept with the account", async () => (await world.backend.credentials())[userId]);
    assert.equal(kept.atlassian_url, world.jira.url);
    await page.getByRole("button", { name: "Proceed" }).click();
    await toStep(page, "extension");
    await shot(page, "06-extension");
    // Every text the status line shows, however briefly.
    await page.evaluate(() => {
      window.__statusTexts = [];
      new MutationObserver(() => {
        const text = document.querySelector("[data-index-phase]")?.textContent;
        if (text && window.__statusTexts.at(-1) !== text) window.__statusTexts.push(text);
      }).observe(document.body, { subtree: true, childList: true, characterData: true });
    });
    await page.getByRole("button", { name: "Skip", exact: true }).click();
    await toStep(page, "indexing");
    await shot(page, "07-indexing");
    await page.locator("[data-testid=timer-bar]").waitFor({ timeout: 20000 });
    const texts = await page.evaluate(() => window.__statusTexts);
    assert.deepEqual(texts.slice(-2), ["Indexed 1 issues", "Done, 1 issue indexed"], texts.join(" | "));
    assert.equal((await world.command("get_sync_status")).cachedCount, 1);
    await shot(page, "08-main");

    await page.reload();
    await page.locator("[data-testid=timer-bar]").waitFor({ timeout: 15000 });
    assert.equal(await page.locator("[data-wizard-step]").count(), 0);
    await shot(page, "09-reloaded");
  });

  it("work one account keeps waits for it: never sent with, or written into, the next account", async () => {
    const mine = async (text) => (await world.jiraWorklogs()).filter((w) => JSON.stringify(w.comment ?? "").includes(text));
    const pending = () => world.command("get_pending_writes_summary");
    const pause = (ms) => new Promise((r) => setTimeout(r, ms));
    const jiraRequests = async () => (await fetch(`${world.jira.url}/_fake/requests`)).json();
    const auth = (email, token) => `Basic ${Buffer.from(`${email}:${token}`).toString("base64")}`;
    const other = "bo@other.test";
    const otherId = await world.backend.addUser(other, "bo's password");
    await world.backend.setCredentials(otherId, { atlassian_url: world.jira.url, email: other, token: "bo-token" });
    const signIn = async (email, password) => {
      await page.getByLabel("Email").fill(email);
      await page.getByLabel("Password", { exact: true }).fill(password);
      await page.getByRole("button", { name: "Sign in" }).click();
    };
    // Jira answers again. A call that reaches it brings the core back online at once, but an offline
    // core with a known user answers that one from its cache; then the sync loop's probe (one
    // every 15 s) does it, and a probe that went out just before Jira was back means a second wait.
    const jiraBack = async () => {
      await world.restartJira();
      await world.command("get_current_user").catch(() => null);
      await until("the core online", async () => (await world.command("get_connectivity")).online, 40_000);
    };

    // Still signed in as the new user: a worklog waits while Jira is down.
    await world.stopJira();
    await world.command("create_worklog", {
      issueId: ISSUE.id,
      startedAtMs: Date.now() - 3_600_000,
      durationSec: 1800,
      comment: "Nora's afternoon",
    });
    await until("the write to wait", async () => (await pending()).count === 1);
    // The session ends (as when it expires): the waiting write stays for its account, and the screen says so.
    await page.evaluate(() => window.__quilloSupabase.auth.signOut());
    await page.getByText("1 change is not in Jira yet", { exact: false }).waitFor();
    await page.getByLabel("Email").waitFor();
    await until("the write held for its account", async () => (await pending()).held === true);
    await shot(page, "13-signed-out-with-work");

    const requestsBefore = world.backend.requests.length;
    await signIn(other, "bo's password");
    await page.getByText(`1 change of ${NEW_EMAIL} has not been sent yet.`, { exact: false }).waitFor();
    await shot(page, "14-other-account-told");

    await jiraBack();
    await pause(3000);
    assert.equal((await world.command("get_config")).email, NEW_EMAIL);
    // Held for its account: nothing is sent while another account is signed in, and nothing dropped.
    assert.deepEqual(await pending(), { count: 1, failed: 0, held: true });
    assert.equal((await mine("Nora's afternoon")).length, 0);
    const sinceSignIn = world.backend.requests.slice(requestsBefore);
    assert.deepEqual(
      sinceSignIn.filter((r) => r.path.startsWith("/rest/v1/rpc/") || r.method !== "GET").map((r) => r.path),
      ["/auth/v1/token"],
    );
    for (const table of ["draft_worklogs", "free_days", "goals"])
      assert.deepEqual((await world.backend.rows(table)).filter((row) => Object.values(row).includes(otherId)), [], table);
    // The fake records header names in lower case.
    assert.equal((await jiraRequests()).filter((r) => r.headers.authorization === auth(other, "bo-token")).length, 0);

    // The owner signs in again: the held write goes, once, with the owner's connection.
    await page.getByRole("button", { name: `Sign in as ${NEW_EMAIL}` }).click();
    await page.getByLabel("Email").waitFor();
    assert.equal((await pending()).count, 1);
    await shot(page, "15-back-to-sign-in");
    await signIn(NEW_EMAIL, PASSWORD);
    await page.locator("[data-testid=timer-bar]").waitFor({ timeout: 20000 });
    await until("the kept write in Jira", async () => (await mine("Nora's afternoon")).length === 1 && (await pending()).count === 0);
    await pause(2000);
    assert.equal((await mine("Nora's afternoon")).length, 1);
    assert.deepEqual(await pending(), { count: 0, failed: 0, held: false });
    const posts = (await jiraRequests()).filter((r) => r.method === "POST" && r.path.endsWith("/worklog"));
    assert.deepEqual(posts.map((r) => r.headers.authorization), [auth(NEW_EMAIL, "jira-token")]);
    await shot(page, "16-owner-back");

    // "Log out and keep them", then another account discards them: nothing reaches Jira.
    await world.stopJira();
    await world.command("create_worklog", {
      issueId: ISSUE.id,
      startedAtMs: Date.now() - 7_200_000,
      durationSec: 900,
      comment: "Nora's evening",
    });
    await until("the second write to wait", async () => (await pending()).count === 1);
    await page.getByRole("button", { name: "Settings" }).click();
    await page.getByRole("button", { name: "Log out", exact: true }).click();
    await page.getByRole("button", { name: "Log out and keep them" }).click();
    await page.getByRole("button", { name: "Sign in", exact: true }).waitFor({ timeout: 30000 });
    await until("the write held for its account", async () => (await pending()).held === true);
    await jiraBack();
    await signIn(other, "bo's password");
    await page.getByText(`1 change of ${NEW_EMAIL} has not been sent yet.`, { exact: false }).waitFor();
    await pause(3000);
    assert.deepEqual(await pending(), { count: 1, failed: 0, held: true });
    await page.getByRole("button", { name: "Discard them and continue" }).click();
    await until("the kept write discarded", async () => (await pending()).count === 0);
    await pause(3000);
    assert.equal((await mine("Nora's evening")).length, 0);
    assert.deepEqual(
      (await jiraRequests()).filter((r) => r.method === "POST" || r.method === "PUT").map((r) => r.path),
      [],
    );
    assert.equal((await pending()).held, false);
    await shot(page, "17-discarded");
  });
});
