// The main window's update notice in Chromium against the headless core, in the shell of a
// signed-in user (the shell runs the update checks). The shipped core takes
// its update server and signing key from build settings only (https on the release host), so it
// cannot be pointed at a server of this test: the page's check answer is replaced on its way
// from the core, and every other call, the installation included, reaches the real core.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { after, before, describe, it } from "node:test";
import { fileURLToPath } from "node:url";
import { startShellWorld } from "./shell-world.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const artifacts = join(here, "artifacts");

const CHECK = "plugin:updater|check";
const INSTALL = "plugin:updater|download_and_install";
const RESTART = "plugin:process|restart";

// Release notes come from the update server: markup in them must reach the user as text.
const NOTES = '<img src="x" onerror="window.__notesRan = true">\n<b>Faster</b> sync';
const OFFER = { rid: 7, currentVersion: "1.0.9", version: "9.9.9", date: "2026-12-01T00:00:00Z", body: NOTES, rawJson: {} };

/** Records the page's bridge calls with the core's answers, in order. */
function recordCalls(page) {
  const calls = [];
  page.on("response", async (response) => {
    const request = response.request();
    if (request.method() !== "POST" || !request.url().endsWith("/ipc/main")) return;
    const { cmd } = JSON.parse(request.postData() ?? "{}");
    calls.push({ cmd, answer: await response.json().catch(() => null) });
  });
  return calls;
}

async function waitFor(predicate, ms, what) {
  const end = Date.now() + ms;
  while (!predicate()) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

describe("the update notice", () => {
  let world;
  let core;
  let browser;
  before(async () => {
    world = await startShellWorld();
    ({ core, browser } = world);
  });
  after(async () => {
    await world?.stop();
  });

  it("the core without an update server offers nothing, and no notice appears", async () => {
    const page = await browser.context.newPage();
    const calls = recordCalls(page);
    await page.goto(new URL("main/", core.url).href);
    // The first automatic check runs 5 s after the window's content mounts.
    await waitFor(() => calls.some((c) => c.cmd === CHECK), 20000, "the first update check");
    assert.deepEqual(calls.find((c) => c.cmd === CHECK).answer, { ok: null }, `core output:\n${core.output()}`);
    assert.equal(await page.getByTestId("update-snackbar").count(), 0);
    await page.close();
  });

  it("the menu's check, delivered as the core's event, says the version is current", async () => {
    const page = await browser.context.newPage();
    const calls = recordCalls(page);
    await page.goto(new URL("main/", core.url).href);
    await page.getByTestId("app-shell").waitFor({ timeout: 15000 });
    // The application menu's item emits this event to every window; the test emits it the same
    // way, again each second until the page, whose event stream may still be opening, answers.
    const toast = page.getByText("You're on the latest version");
    for (let attempt = 0; attempt < 10 && !(await toast.isVisible()); attempt++) {
      const emitted = await fetch(new URL("ipc/main", core.url), {
        method: "POST",
        headers: { Authorization: `Bearer ${core.token}`, "Content-Type": "application/json" },
        body: JSON.stringify({ cmd: "plugin:event|emit", args: { event: "check-for-updates", payload: null } }),
      });
      assert.deepEqual(await emitted.json(), { ok: null });
      await toast.waitFor({ timeout: 1000 }).catch(() => undefined);
    }
    await toast.waitFor({ timeout: 1000 });
    assert.deepEqual(calls.find((c) => c.cmd === CHECK)?.answer, { ok: null });
    await page.close();
  });

  it("shows an offer's notes as text, and keeps the offer when the installation fails", async () => {
    const page = await browser.context.newPage();
    const calls = recordCalls(page);
    await page.route("**/ipc/main", async (route) => {
      const { cmd } = JSON.parse(route.request().postData() ?? "{}");
      if (cmd !== CHECK) return route.continue();
      return route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify({ ok: OFFER }) });
    });
    await page.goto(new URL("main/", core.url).href);
    const notice = page.getByTestId("update-snackbar");
    await notice.waitFor({ timeout: 20000 });
    await notice.getByText("Update available — v9.9.9").waitFor();

    assert.equal(await notice.getByTestId("update-notes").textContent(), NOTES);
    assert.equal(await notice.locator("img, b").count(), 0);
    assert.equal(await page.evaluate(() => window.__notesRan), undefined);

    await notice.getByRole("button", { name: "Install & restart" }).click();
    await page.getByText("Update failed — please retry from Settings").waitFor({ timeout: 15000 });
    const install = calls.find((c) => c.cmd === INSTALL);
    assert.ok(install && "err" in install.answer, `the core answered ${JSON.stringify(install?.answer)}`);
    assert.ok(!calls.some((c) => c.cmd === RESTART), "no restart after a failed installation");
    await notice.getByText("Update available — v9.9.9").waitFor();
    assert.equal(await notice.getByRole("button", { name: "Later" }).isEnabled(), true);

    mkdirSync(artifacts, { recursive: true });
    await page.screenshot({ path: join(artifacts, "update-notice.png") });

    await notice.getByRole("button", { name: "Later" }).click();
    await notice.waitFor({ state: "detached", timeout: 5000 });
    await page.close();
  });
});
