// A browser sign-in handed over through the local HTTP API: the relay page carries the tokens
// of the address's fragment to the core only while the front end has armed a sign-in, and the
// front end takes the payload exactly once.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { freePort, launchBrowser, startCore } from "./browser.mjs";

describe("the sign-in relay in Chromium", () => {
  let core;
  let browser;
  let apiPort;
  const command = async (cmd, args = {}) => {
    const res = await fetch(new URL("ipc/main", core.url), {
      method: "POST",
      headers: { Authorization: `Bearer ${core.token}`, "Content-Type": "application/json" },
      body: JSON.stringify({ cmd, args }),
    });
    assert.equal(res.status, 200);
    return res.json();
  };

  before(async () => {
    apiPort = await freePort();
    core = await startCore({ apiPort });
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await core?.stop();
  });

  it("a callback with tokens but no armed sign-in changes nothing", async () => {
    const page = await browser.context.newPage();
    await page.goto(`http://127.0.0.1:${apiPort}/auth/callback#access_token=a&refresh_token=b`);
    await page.getByText("Sign-in not started here").waitFor({ timeout: 10000 });
    assert.deepEqual(await command("get_pending_oauth"), { ok: null });
    await page.close();
  });

  it("an armed sign-in's tokens reach get_pending_oauth once", async () => {
    const armed = await command("arm_sign_in");
    assert.match(armed.ok.relay, /^[0-9a-f]{32}$/);
    assert.equal(armed.ok.callback, `http://127.0.0.1:${apiPort}/auth/callback`);
    let page = await browser.context.newPage();
    await page.goto(`http://127.0.0.1:${apiPort}/auth/callback?relay=${armed.ok.relay}#access_token=a&refresh_token=b`);
    await page.getByText("You can close this tab and return to Quillo.").waitFor({ timeout: 10000 });
    // The payload names the attempt it answers, so that the window takes only its own.
    assert.deepEqual(await command("get_pending_oauth"), {
      ok: { access_token: "a", refresh_token: "b", type: "", relay: armed.ok.relay },
    });
    assert.deepEqual(await command("get_pending_oauth"), { ok: null });
    // the relay value was used up: the same address again (a fresh load) changes nothing
    await page.close();
    page = await browser.context.newPage();
    await page.goto(`http://127.0.0.1:${apiPort}/auth/callback?relay=${armed.ok.relay}#access_token=c&refresh_token=d`);
    await page.getByText("Sign-in not started here").waitFor({ timeout: 10000 });
    assert.deepEqual(await command("get_pending_oauth"), { ok: null });
    assert.doesNotMatch(core.output(), /access_token=a|refresh_token=b/);
    await page.close();
  });
});
