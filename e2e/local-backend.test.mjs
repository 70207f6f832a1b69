// Quillo on one computer with the local account backend, started as scripts/run starts it (the
// program of backend/local/ on its port, its records in the user's data folder, the pages' origin
// allowed, the e-mailed code printed on its output): a new account signs up with the printed code,
// connects Jira in the wizard, reaches the Time Log and logs out; everything is stopped. Started
// again, the account signs in with its password, its Jira connection comes back from the stored
// credentials, and its goals, free days and drafts are there.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { chmodSync, mkdirSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { after, describe, it } from "node:test";
import { freePort, launchBrowser, startCore, startPrinting, tempFolder } from "./browser.mjs";
import { ISSUE, commandOf, until } from "./shell-world.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const main = join(here, "..", "backend", "local", "main.mjs");
const artifacts = join(here, "artifacts", "local-backend");
const BACKEND_ORIGIN = "https://backend.invalid";
const pg = createRequire(join(here, "..", "backend", "local", "package.json"))("pg");
const EMAIL = "lena@acme.test";
const PASSWORD = "kept across restarts";

/** The backend program as scripts/run starts it; its output is kept to read the codes from. */
async function startBackend(port, origin, dataHome) {
  const child = spawn(process.execPath, [main, "--port", String(port), "--allow-origin", origin], {
    env: { ...process.env, XDG_DATA_HOME: dataHome },
    stdio: ["ignore", "pipe", "inherit"],
  });
  const exited = new Promise((r) => child.once("exit", r));
  let out = "";
  child.stdout.on("data", (d) => (out += d));
  await until("the local backend's line", () => /local account backend: http/.test(out));
  return {
    url: `http://127.0.0.1:${port}`,
    output: () => out,
    stop: async () => {
      if (child.exitCode === null) child.kill("SIGTERM");
      await exited;
    },
  };
}

/**
 * Chromium with the page's backend address answered by the backend program, the page's own
 * origin sent along: the program's allow-list and CORS answers decide, as they do for the page.
 */
async function browserFor(backend, origin) {
  const browser = await launchBrowser();
  await browser.context.route(`${BACKEND_ORIGIN}/**`, async (route) => {
    const request = route.request();
    const url = new URL(request.url());
    const headers = Object.fromEntries(
      Object.entries(request.headers()).filter(([k]) => !["host", "origin", "referer"].includes(k)),
    );
    const res = await fetch(backend.url + url.pathname + url.search, {
      method: request.method(),
      headers: { ...headers, origin },
      body: ["GET", "HEAD"].includes(request.method()) ? undefined : request.postDataBuffer(),
    }).catch(() => null);
    if (!res) return route.abort("connectionrefused");
    await route.fulfill({ status: res.status, headers: Object.fromEntries(res.headers), body: Buffer.from(await res.arrayBuffer()) });
  });
  return browser;
}

/** One start of everything: Jira, the core, the backend beside it, Chromium on the main page. */
async function startAll(state) {
  state.jira = await startPrinting(process.env.QUILLO_FAKE_JIRA, ["--port", String(state.jiraPort), "--seed", state.seed], /fake-jira: (http:\/\/127\.0\.0\.1:\d+)/, "SIGKILL");
  state.core = await startCore({ apiPort: await freePort() });
  const origin = new URL(state.core.url).origin;
  state.backend = await startBackend(state.backendPort, origin, state.dataHome);
  state.browser = await browserFor(state.backend, origin);
  state.page = await state.browser.context.newPage();
  await state.page.setViewportSize({ width: 1100, height: 760 });
  state.command = commandOf(state.core);
  await state.page.goto(new URL("main/", state.core.url).href);
}

async function stopAll(state) {
  await state.browser?.close();
  await state.core?.stop();
  await state.backend?.stop();
  await state.jira?.stop();
  Object.assign(state, { browser: null, core: null, backend: null, jira: null });
}

describe("the local account backend, the way scripts/run starts it", () => {
  const folder = tempFolder("quillo-e2e-local-backend-");
  const state = { dataHome: join(folder.path, "share"), seed: join(folder.path, "seed.json") };
  // Passable by others: a backend run as root runs its PostgreSQL as nobody.
  chmodSync(folder.path, 0o711);
  /** A query of the backend's database, as its superuser over the socket in its data folder. */
  const records = async (sql, params = []) => {
    const client = new pg.Client({ host: join(state.dataHome, "quillo-local-backend", "pg"), user: "supabase_admin", database: "postgres" });
    await client.connect();
    try {
      return (await client.query(sql, params)).rows;
    } finally {
      await client.end();
    }
  };
  const shot = async (name) => {
    mkdirSync(artifacts, { recursive: true });
    await state.page.screenshot({ path: join(artifacts, `${name}.png`) });
  };
  const step = () => state.page.locator("[data-wizard-step]").getAttribute("data-wizard-step", { timeout: 1000 }).catch(() => null);
  const toStep = (name) => until(`step ${name}`, async () => (await step()) === name, 20000);
  after(async () => {
    await stopAll(state);
    folder.remove();
  });

  it("signs up with the printed code, connects Jira, logs out; the next start signs in and finds it all", async () => {
    writeFileSync(state.seed, JSON.stringify({ issues: [ISSUE] }));
    state.jiraPort = await freePort();
    state.backendPort = await freePort();
    await startAll(state);
    const { page } = state;
    const jiraUrl = `http://127.0.0.1:${state.jiraPort}`;

    await page.getByRole("button", { name: "Create one" }).click();
    // The sign-in form leaves with an animation: fill the sign-up form once it is the one shown.
    await page.getByRole("heading", { name: "Create an account" }).waitFor();
    await page.getByLabel("Email").fill(EMAIL);
    await page.getByLabel("Phone number").fill("+420 (123) 456-789");
    await page.getByLabel("Password", { exact: true }).fill(PASSWORD);
    await page.getByLabel("Confirm password").fill(PASSWORD);
    await page.getByRole("checkbox").check();
    await page.getByRole("button", { name: "Create account" }).click();
    const codeField = page.getByLabel("Verification code");
    await codeField.waitFor();
    const code = await until("the code on the backend's output", () => state.backend.output().match(/code for lena@acme\.test: (\d{6})/)?.[1]);
    await codeField.fill(code);
    await shot("01-code");
    await page.getByRole("button", { name: "Verify", exact: true }).click();

    await toStep("credentials-type");
    await page.getByRole("button", { name: "Atlassian" }).click();
    await toStep("credentials");
    await page.getByLabel("Jira Base URL").fill(jiraUrl);
    await page.getByLabel("API Token").fill("jira-token");
    await page.getByRole("button", { name: "Connect" }).click();
    await toStep("confirm");
    await page.getByRole("button", { name: "Proceed" }).click();
    await toStep("extension");
    await page.getByRole("button", { name: "Skip", exact: true }).click();
    await page.locator("[data-testid=timer-bar]").waitFor({ timeout: 30000 });
    await shot("02-time-log");

    // The account's settings, as the settings, calendar and time log write them.
    const [account] = await records("select id, confirmed_at is not null as confirmed from local_backend.accounts where email = $1", [EMAIL]);
    assert.ok(account.confirmed);
    const written = await page.evaluate(async (uid) => {
      const client = await globalThis.__quilloSupabase.database();
      const at = new Date().toISOString();
      const answers = await Promise.all([
        client.from("goals").upsert({ id: uid, daily_hours: 6.5, working_days: 30, updated_at: at }, { onConflict: "id" }),
        client.from("free_days").upsert({ user_id: uid, day: "2026-12-24" }, { onConflict: "user_id,day" }),
        client.from("draft_worklogs").insert({ user_id: uid, started_at: new Date(Math.max(Date.now() - 2 * 3600_000, new Date().setHours(0, 1, 0, 0))).toISOString(), duration_sec: 1800, comment: "Kept draft" }),
      ]);
      return answers.map((a) => a.error?.message ?? null);
    }, account.id);
    assert.deepEqual(written, [null, null, null]);
    const [connection] = await records("select decrypted_secret::jsonb ->> 'atlassian_url' as url from vault.decrypted_secrets where name like '%' || $1", [account.id]);
    assert.equal(connection.url, jiraUrl);
    const everything = JSON.stringify(await records("select * from vault.secrets s full join local_backend.accounts a on false"));
    assert.ok(!everything.includes("jira-token"), "the Jira token is sealed in the records");
    assert.ok(!everything.includes(PASSWORD), "the password is only a hash");

    // Log out from the profile card in Settings, as the user would.
    await page.getByRole("button", { name: "Settings" }).click();
    await page.locator('[data-slide-view="profile"][aria-hidden="false"]').getByRole("button", { name: "Log out" }).click();
    await page.getByRole("button", { name: "Create one" }).waitFor({ timeout: 20000 });
    await until("the session ended in the backend", async () => (await records("select 1 from local_backend.sessions where user_id = $1", [account.id])).length === 0);
    await shot("03-logged-out");
    await stopAll(state);

    // The next start: a fresh home for the core and the browser, the backend's records kept.
    await startAll(state);
    await state.page.getByLabel("Email").fill(EMAIL);
    await state.page.getByLabel("Password", { exact: true }).fill(PASSWORD);
    await state.page.getByRole("button", { name: "Sign in", exact: true }).click();
    // The wizard goes on from the restored connection; only the extension's question may wait.
    await until("the Time Log", async () => {
      if ((await step()) === "extension") await state.page.getByRole("button", { name: "Skip", exact: true }).click();
      return state.page.locator("[data-testid=timer-bar]").isVisible();
    }, 30000);
    await shot("04-signed-in-again");
    const config = await until("the connection restored from the stored credentials", async () => {
      const c = await state.command("get_config").catch(() => null);
      return c?.baseUrl ? c : null;
    });
    assert.equal(config.baseUrl, jiraUrl);
    assert.equal(config.email, EMAIL);
    const read = await state.page.evaluate(async () => {
      const client = await globalThis.__quilloSupabase.database();
      const [goals, days, drafts] = await Promise.all([
        client.from("goals").select("*").maybeSingle(),
        client.from("free_days").select("day"),
        client.from("draft_worklogs").select("*"),
      ]);
      return { goals: goals.data, days: days.data, drafts: drafts.data };
    });
    assert.equal(read.goals.daily_hours, 6.5);
    assert.equal(read.goals.working_days, 30);
    assert.deepEqual(read.days, [{ day: "2026-12-24" }]);
    assert.equal(read.drafts[0].comment, "Kept draft");
    // The page took them over: its own copies, and the draft in the Time Log.
    const stored = async (key) => {
      const rid = await state.command("plugin:store|load", { path: "user-data.bin", defaults: {}, autoSave: true });
      const { value } = await state.command("plugin:store|get", { rid, key });
      return typeof value === "string" ? JSON.parse(value) : value;
    };
    await until("the goals in the page's copy", async () => (await stored("supabase-goals"))?.dailyHours === 6.5);
    assert.deepEqual(await stored("supabase-free-days"), ["2026-12-24"]);
    await state.page.getByText("Kept draft").first().waitFor({ timeout: 20000 });
    await shot("05-draft-in-time-log");
  });
});
