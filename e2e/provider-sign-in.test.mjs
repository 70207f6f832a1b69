// A profile on a computer of its own signs in through a provider in the browser: the front end
// arms the core's relay, the provider sends the browser back to the core's callback with a code
// and the relay value, and the window signs in and takes the Jira connection kept with the
// account straight to indexing (the extension reported just now). Forged relay payloads, sent
// while nothing is armed, sign nobody in.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe, it } from "node:test";
import { ISSUE, startShellWorld, until } from "./shell-world.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const artifacts = join(here, "artifacts", "first-run");
const EXTENSION_ID = "quillo-e2e-extension";

describe("provider sign-in", () => {
  let world;
  const shot = async (p, name) => {
    mkdirSync(artifacts, { recursive: true });
    await p.screenshot({ path: join(artifacts, `${name}.png`) });
  };
  const wizardStep = (p) =>
    p.locator("[data-wizard-step]").getAttribute("data-wizard-step", { timeout: 1000 }).catch(() => null);
  const toStep = async (p, name) => until(`step ${name}`, async () => (await wizardStep(p)) === name, 15000);

  before(async () => {
    world = await startShellWorld({ env: { QUILLO_EXTENSION_IDS: EXTENSION_ID } }, { signedIn: false });
  });
  after(async () => {
    await world?.stop();
  });

  it("signs in through the armed relay and goes straight to indexing with the kept connection", async () => {
    const other = { ...world.core, apiPort: world.apiPort, command: world.command, mainUrl: world.mainUrl };
    const page2 = await world.browser.context.newPage();
    {
      const sso = "sam@sso.test";
      const id = await world.backend.addUser(sso, "unused", "google");
      await world.backend.insertRow("profiles", { id, full_name: "Sam", phone: null, avatar_url: null, updated_at: null });
      await world.backend.setCredentials(id, { atlassian_url: world.jira.url, email: sso, token: "jira-token" });
      const opened = [];
      await page2.route("**/ipc/main", async (route) => {
        const body = route.request().postDataJSON();
        if (body?.cmd === "open_url") opened.push(body.args.url);
        await route.continue();
      });
      await page2.setViewportSize({ width: 1100, height: 760 });
      await page2.goto(other.mainUrl);
      await page2.getByRole("button", { name: /Continue with Google/ }).waitFor();

      // Nothing is armed yet: a forged code or forged tokens sign nobody in.
      const callback = `http://127.0.0.1:${other.apiPort}/auth/callback`;
      const forgedCode = await fetch(`${callback}?code=${await world.backend.issueAuthCode(sso, "forged")}`);
      assert.equal(forgedCode.status, 403);
      const forgedTokens = await fetch(`http://127.0.0.1:${other.apiPort}/auth/token`, {
        method: "POST",
        headers: { "Content-Type": "application/x-www-form-urlencoded", Origin: `http://127.0.0.1:${other.apiPort}` },
        body: new URLSearchParams({ ...(await world.backend.tokensFor(sso)), relay: "0123456789abcdef0123456789abcdef" }),
      });
      assert.equal(forgedTokens.status, 403);
      assert.equal(await other.command("get_pending_oauth"), null);

      // The extension reported just now: the wizard will not ask about it.
      const beat = await fetch(`http://127.0.0.1:${other.apiPort}/active-ticket`, {
        method: "POST",
        headers: { "Content-Type": "application/json", Origin: `chrome-extension://${EXTENSION_ID}` },
        body: JSON.stringify({ issueKey: ISSUE.key, issueSummary: ISSUE.fields.summary }),
      });
      assert.equal(beat.status, 200);

      await page2.getByRole("button", { name: /Continue with Google/ }).click();
      await page2.getByText("Waiting for Google sign-in…").waitFor();
      await shot(page2, "10-provider-waiting");
      await until("the provider's page", () => opened.length > 0);
      const authorize = new URL(opened[0]);
      const redirect = new URL(authorize.searchParams.get("redirect_to"));
      assert.equal(redirect.origin + redirect.pathname, callback);
      assert.match(redirect.searchParams.get("relay"), /^[0-9a-f]{32}$/);
      // The provider sends the browser back with a code bound to the sign-in's challenge.
      redirect.searchParams.set("code", await world.backend.issueAuthCode(sso, authorize.searchParams.get("code_challenge")));
      const tab = await world.browser.context.newPage();
      await tab.goto(redirect.href);
      await tab.getByText("You can close this tab and return to Quillo.").waitFor();
      await tab.close();

      await toStep(page2, "indexing");
      await shot(page2, "11-second-profile-indexing");
      assert.deepEqual(
        { baseUrl: (await other.command("get_config")).baseUrl, email: (await other.command("get_config")).email },
        { baseUrl: world.jira.url, email: sso },
      );
      await page2.locator("[data-testid=timer-bar]").waitFor({ timeout: 15000 });
      await shot(page2, "12-second-profile-main");
      await page2.close();
    }
  });
});
