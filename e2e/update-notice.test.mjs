// The main window's update notice in Chromium, in the shell of a signed-in user (the shell runs
// the update checks). Against the shipped core, which has no update server here, nothing is
// offered. Against a real update server: the test build of the program that takes the server and
// the signing key from its environment, installed in a folder of its own at 1.0.9, and the fake
// update server offering 1.1.0 in a package made with tar and signed by the minisign program.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { appendFileSync, chmodSync, copyFileSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { after, before, describe, it } from "node:test";
import { fileURLToPath } from "node:url";
import { BRIDGE_LINE, startPrinting, tempFolder } from "./browser.mjs";
import { startShellWorld } from "./shell-world.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const artifacts = join(here, "artifacts");

const CHECK = "plugin:updater|check";
const INSTALL = "plugin:updater|download_and_install";
const RESTART = "plugin:process|restart";

// Release notes come from the update server: markup in them must reach the user as text.
const NOTES = '<img src="x" onerror="window.__notesRan = true">\n<b>Faster</b> sync';
const TARGET = process.arch === "arm64" ? "linux-aarch64" : "linux-x86_64";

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
});

/** A folder laid out as an installation of `program` at `version`: bin/quillo and share/quillo/package.json. */
function layOutInstallation(folder, version, program) {
  mkdirSync(join(folder, "bin"), { recursive: true });
  mkdirSync(join(folder, "share", "quillo"), { recursive: true });
  copyFileSync(program, join(folder, "bin", "quillo"));
  chmodSync(join(folder, "bin", "quillo"), 0o755);
  writeFileSync(join(folder, "share", "quillo", "package.json"), JSON.stringify({ name: "quillo", version, target: TARGET }));
}

const installedVersion = (folder) => JSON.parse(readFileSync(join(folder, "share", "quillo", "package.json"), "utf8")).version;

/** Starts the fake update server offering 1.1.0 with `pkg` and `signature`; resolves with { manifest, stop }. */
async function startUpdateServer(pkg, signature) {
  const args = ["--version", "1.1.0", "--package", pkg, "--signature", signature, "--notes", NOTES];
  const { match, stop } = await startPrinting(process.env.QUILLO_FAKE_UPDATE, args, /manifest: (\S+)/);
  return { manifest: match[1], stop };
}

/** The `n`-th bridge line the program printed (a restarted program prints its own on the same output). */
async function bridgeLine(core, n) {
  const lines = () => [...core.printed().matchAll(new RegExp(BRIDGE_LINE, "g"))];
  await waitFor(() => lines().length >= n, 30000, `bridge line ${n}`);
  const [, url, token] = lines()[n - 1];
  return { url, token };
}

async function call({ url, token }, cmd, args = {}) {
  const res = await fetch(new URL("ipc/main", url), {
    method: "POST",
    headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json" },
    body: JSON.stringify({ cmd, args }),
  });
  return res.json();
}

describe("the update notice against an update server", () => {
  let folder;
  let release;
  before(() => {
    folder = tempFolder("quillo-e2e-update-");
    const keys = join(folder.path, "keys");
    mkdirSync(keys);
    execFileSync("minisign", ["-G", "-W", "-p", join(keys, "update.pub"), "-s", join(keys, "update.key")], { stdio: "ignore" });
    // The key's Base64 line, as the build setting holds it.
    const publicKey = readFileSync(join(keys, "update.pub"), "utf8").split("\n")[1].trim();
    const next = join(folder.path, "next");
    layOutInstallation(next, "1.1.0", process.env.QUILLO_UPDATE_PROBE_NEXT);
    // Without debug sections the package stays small enough to be quick.
    execFileSync("strip", ["--strip-debug", join(next, "bin", "quillo")]);
    const pkg = join(folder.path, "next.tar.gz");
    execFileSync("tar", ["-czf", pkg, "-C", next, "."]);
    execFileSync("minisign", ["-S", "-s", join(keys, "update.key"), "-m", pkg, "-x", `${pkg}.minisig`, "-t", "quillo update"], { stdio: "ignore" });
    // The same package with one byte more: its signature no longer matches.
    const changed = join(folder.path, "changed.tar.gz");
    copyFileSync(pkg, changed);
    appendFileSync(changed, Buffer.from([0]));
    release = { publicKey, pkg, changed, signature: `${pkg}.minisig` };
  });
  after(() => folder?.remove());

  /** An installation at 1.0.9 and its update server, the shell world on that program; `run` gets both. */
  async function withInstallation(name, pkg, run) {
    const install = join(folder.path, name, "opt", "quillo");
    layOutInstallation(install, "1.0.9", process.env.QUILLO_UPDATE_PROBE);
    const server = await startUpdateServer(pkg, release.signature);
    let world;
    try {
      world = await startShellWorld({
        bin: join(install, "bin", "quillo"),
        env: { QUILLO_PROBE_UPDATE_ENDPOINT: server.manifest, QUILLO_PROBE_UPDATE_PUBKEY: release.publicKey },
      });
      await run({ world, install });
    } finally {
      await world?.stop();
      await server.stop();
    }
  }

  /** The main page of the world with its calls recorded, once the server's offer shows. */
  async function openOffer(world) {
    const page = await world.browser.context.newPage();
    const calls = recordCalls(page);
    await page.goto(world.mainUrl);
    const notice = page.getByTestId("update-snackbar");
    // The first automatic check runs 5 s after the window's content mounts.
    await notice.waitFor({ timeout: 30000 });
    await notice.getByText("Update available — v1.1.0").waitFor();
    return { page, calls, notice };
  }

  it("shows the server's offer with its notes as text, and keeps it when the package does not match its signature", async () => {
    await withInstallation("changed", release.changed, async ({ world, install }) => {
      const { page, calls, notice } = await openOffer(world);
      const offer = calls.find((c) => c.cmd === CHECK)?.answer?.ok;
      assert.equal(offer?.version, "1.1.0");
      assert.equal(offer?.currentVersion, "1.0.9");
      assert.equal(await notice.getByTestId("update-notes").textContent(), NOTES);
      assert.equal(await notice.locator("img, b").count(), 0);
      assert.equal(await page.evaluate(() => window.__notesRan), undefined);

      await notice.getByRole("button", { name: "Install & restart" }).click();
      await page.getByText("Update failed — please retry from Settings").waitFor({ timeout: 30000 });
      const installCall = calls.find((c) => c.cmd === INSTALL);
      assert.match(String(installCall?.answer?.err), /update signature check failed/, `the core answered ${JSON.stringify(installCall?.answer)}`);
      assert.ok(!calls.some((c) => c.cmd === RESTART), "no restart after a failed installation");
      assert.equal(installedVersion(install), "1.0.9");
      await notice.getByText("Update available — v1.1.0").waitFor();
      assert.equal(await notice.getByRole("button", { name: "Later" }).isEnabled(), true);

      mkdirSync(artifacts, { recursive: true });
      await page.screenshot({ path: join(artifacts, "update-notice.png") });

      await notice.getByRole("button", { name: "Later" }).click();
      await notice.waitFor({ state: "detached", timeout: 5000 });
      await page.close();
    });
  });

  it("installs the signed package, and the program restarts at the new version", async () => {
    await withInstallation("signed", release.pkg, async ({ world, install }) => {
      const { page, calls, notice } = await openOffer(world);
      await notice.getByRole("button", { name: "Install & restart" }).click();
      await waitFor(() => calls.some((c) => c.cmd === INSTALL), 60000, "the installation's answer");
      assert.deepEqual(calls.find((c) => c.cmd === INSTALL).answer, { ok: null }, `core output:\n${world.core.output()}`);
      // The program answers the restart before it ends its server and starts again in its place.
      await waitFor(() => calls.some((c) => c.cmd === RESTART), 10000, "the restart's answer");
      assert.deepEqual(calls.find((c) => c.cmd === RESTART).answer, { ok: null });
      const restarted = await bridgeLine(world.core, 2);
      assert.equal(installedVersion(install), "1.1.0");
      assert.deepEqual(await call(restarted, "plugin:app|version"), { ok: "1.1.0" });
      assert.deepEqual(await call(restarted, CHECK), { ok: null });
      await page.close();
    });
  });
});
