// A signed-in user's world for the main window: the real core (headless), the fake Jira program
// and the local account backend (backend/local/) on loopback with its test hooks and a fixed
// e-mailed code, Chromium with the page's backend address routed to it. Used by the end-to-end
// tests and the desktop benchmarks.
import assert from "node:assert/strict";
import { chmodSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { LocalBackend } from "../backend/local/backend.mjs";
import { freePort, launchBrowser, startCore, startPrinting, tempFolder } from "./browser.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const frontend = join(here, "..", "frontend");
const requireFrontend = createRequire(join(frontend, "package.json"));
/** The address the built front end names for the account backend; the browser's route serves it. */
const BACKEND_ORIGIN = "https://backend.invalid";
const EMAIL = "dana@example.test";
const PASSWORD = "correct horse battery staple";
export const ISSUE = { id: "10001", key: "PROJ-1", fields: { summary: "Write the quarterly report", status: { statusCategory: { key: "indeterminate" } } } };

/** Calls a command of the core's main window through its bridge; resolves with the answer. */
export const commandOf = (core) => async (cmd, args = {}) => {
  const res = await fetch(new URL("ipc/main", core.url), {
    method: "POST",
    headers: { Authorization: `Bearer ${core.token}`, "Content-Type": "application/json" },
    body: JSON.stringify({ cmd, args }),
  });
  const answer = await res.json();
  if (!("ok" in answer)) throw new Error(`${cmd}: ${JSON.stringify(answer)}`);
  return answer.ok;
};

/** Starts fake_jira (on `port`, or any free one) with the seed; resolves with { url, stop }. */
async function startJira(seedFile, port = 0) {
  const args = ["--port", String(port), "--seed", seedFile];
  const { match, stop } = await startPrinting(process.env.QUILLO_FAKE_JIRA, args, /fake-jira: (http:\/\/127\.0\.0\.1:\d+)/, "SIGKILL");
  return { url: match[1], stop };
}

/** The request headers the backend reads; the browser's own (host, origin, ...) stay behind. */
function forwardedHeaders(headers) {
  const kept = ["authorization", "apikey", "content-type", "prefer", "accept", "accept-profile", "content-profile", "x-client-info"];
  return Object.fromEntries(Object.entries(headers).filter(([k]) => kept.includes(k.toLowerCase())));
}

export const until = async (what, check, timeoutMs = 20000) => {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 200));
  }
};

const pad = (n) => String(n).padStart(2, "0");
/** A local time of today, as epoch ms. */
export const todayAt = (h, m = 0) => {
  const d = new Date();
  d.setHours(h, m, 0, 0);
  return d.getTime();
};
/** Jira's form of a start, in UTC: "2026-03-01T08:30:00.000+0000". */
export const jiraStarted = (ms) => {
  const d = new Date(ms);
  return `${d.getUTCFullYear()}-${pad(d.getUTCMonth() + 1)}-${pad(d.getUTCDate())}T${pad(d.getUTCHours())}:${pad(d.getUTCMinutes())}:00.000+0000`;
};

/** Waits until the core holds `count` entries of today, so that a page's first answer has them. */
export async function untilTodayInCore(world, count) {
  const day = new Date();
  const dayText = `${day.getFullYear()}-${pad(day.getMonth() + 1)}-${pad(day.getDate())}`;
  await until("the day in the core", async () => {
    const answer = await world.command("get_worklog_range", {
      startDate: dayText,
      endDate: dayText,
      startMs: todayAt(0),
      endMs: todayAt(23, 59),
      forceFresh: false,
    });
    return answer.entries.length === count;
  });
}

/**
 * Waits for a notice (a toast or any text) to be shown. A notice lasts moments and the next one
 * replaces it, so a wait that runs out says what the window showed instead.
 */
export async function notice(page, text, timeout = 30000) {
  try {
    await page.getByText(text).first().waitFor({ timeout });
  } catch (err) {
    const shown = await page
      .evaluate(() => document.body.innerText.replace(/\s+/g, " ").slice(0, 600))
      .catch(() => "(the page did not answer)");
    throw new Error(`no notice "${text}" in ${timeout} ms; the window showed: ${shown}`, { cause: err });
  }
}

/**
 * Registers a new account from the sign-in screen, as a new person does: the form, then the
 * e-mailed code, ending at the wizard's first step. `look(step)` runs at "form" (filled, not yet
 * sent), "code" (the code screen, empty) and "code-filled", for a test to look at each screen.
 */
export async function registerWithCode(page, world, { email, phone, password }, look = async () => undefined) {
  await page.getByRole("button", { name: "Create one" }).click();
  await page.getByRole("heading", { name: "Create an account" }).waitFor();
  await page.getByLabel("Email").fill(email);
  await page.getByLabel("Phone number").fill(phone);
  await page.getByLabel("Password", { exact: true }).fill(password);
  await page.getByLabel("Confirm password").fill(password);
  await page.getByRole("checkbox").check();
  await look("form");
  await page.getByRole("button", { name: "Create account" }).click();
  const code = page.getByLabel("Verification code");
  await code.waitFor();
  await look("code");
  await code.fill(world.backend.otp);
  await look("code-filled");
  await page.getByRole("button", { name: "Verify", exact: true }).click();
}

/**
 * Starts the world: fake Jira seeded with ISSUE, the fake backend with one user signed in (the
 * session stored where the page's store keeps it), the core connected to the fake Jira, and
 * Chromium. `coreOptions` go to startCore (another program, more environment); `issues` seeds the
 * fake Jira instead of ISSUE alone. Resolves with the pieces and helpers; stop() ends everything.
 */
export async function startShellWorld(coreOptions = {}, { signedIn = true, issues = [ISSUE] } = {}) {
  const world = {};
  try {
    return await buildWorld(world, coreOptions, { signedIn, issues });
  } catch (err) {
    await world.stop?.();
    throw err;
  }
}

async function buildWorld(world, coreOptions, { signedIn, issues }) {
  const folder = tempFolder("quillo-e2e-shell-");
  // Passable by others: a backend run as root runs its PostgreSQL as nobody.
  chmodSync(folder.path, 0o711);
  world.stop = async () => {
    await world.browser?.close();
    await world.core?.stop();
    await world.jira?.stop();
    await world.backend?.stop();
    folder.remove();
  };
  const seedFile = join(folder.path, "seed.json");
  writeFileSync(seedFile, JSON.stringify({ issues }));
  world.jira = await startJira(seedFile);
  world.backend = await new LocalBackend({
    folder: join(folder.path, "backend"),
    port: 0,
    testHooks: true,
    fixedCode: "123456",
    print: () => {},
    fsync: false,
  }).start();
  await world.backend.addUser(EMAIL, PASSWORD);
  // A port of its own for the local API: the default one may be taken by another run.
  world.apiPort = await freePort();
  world.core = await startCore({ ...coreOptions, apiPort: world.apiPort });
  world.command = commandOf(world.core);
  world.jiraWorklogs = async () => (await fetch(`${world.jira.url}/_fake/worklogs?issue=${ISSUE.key}`)).json();
  world.stopJira = () => world.jira.stop();
  /** Starts Jira again on the port it had, with its seed and no worklogs. */
  world.restartJira = async () => {
    world.jira = await startJira(seedFile, Number(new URL(world.jira.url).port));
  };

  world.jiraConfig = { baseUrl: world.jira.url, email: EMAIL, apiToken: "jira-token" };
  if (signedIn) await signInUser(world);
  return finishWorld(world);
}

/** Signs the seeded user in and connects the core to the fake Jira, as a returning user's start. */
async function signInUser(world) {
  const { backend, command } = world;
  // The user signs in through the client library; the session goes where the page's store keeps it.
  // (Its auth module alone: the whole client needs a WebSocket, which this Node lacks.)
  const { GoTrueClient } = requireFrontend("@supabase/auth-js");
  const stored = new Map();
  const auth = new GoTrueClient({
    url: `${backend.url}/auth/v1`,
    headers: { apikey: "public-anon-key", Authorization: "Bearer public-anon-key" },
    storageKey: "quillo-auth",
    persistSession: true,
    autoRefreshToken: false,
    detectSessionInUrl: false,
    storage: {
      getItem: async (k) => stored.get(k) ?? null,
      setItem: async (k, v) => void stored.set(k, v),
      removeItem: async (k) => void stored.delete(k),
    },
  });
  const { error } = await auth.signInWithPassword({ email: EMAIL, password: PASSWORD });
  assert.equal(error, null);
  const rid = await command("plugin:store|load", { path: "auth-session.bin", defaults: {}, autoSave: true });
  await command("plugin:store|set", { rid, key: "quillo-auth", value: stored.get("quillo-auth") });
  await command("plugin:store|save", { rid });
  await command("save_config", { ...world.jiraConfig, hourlyRate: null, currency: null });
}

async function finishWorld(world) {
  const { backend, core } = world;

  /** Answers the page's backend address, in one browser context, from the fake backend. */
  world.routeBackend = (context) =>
    context.route(`${BACKEND_ORIGIN}/**`, async (route) => {
      const request = route.request();
      const url = new URL(request.url());
      const res = await fetch(backend.url + url.pathname + url.search, {
        method: request.method(),
        headers: forwardedHeaders(request.headers()),
        body: ["GET", "HEAD"].includes(request.method()) ? undefined : request.postDataBuffer(),
      }).catch(() => null);
      if (!res) return route.abort("connectionrefused");
      await route.fulfill({
        status: res.status,
        headers: {
          "content-type": res.headers.get("content-type") ?? "application/json",
          "access-control-allow-origin": "*",
          "access-control-allow-headers": "*",
        },
        body: Buffer.from(await res.arrayBuffer()),
      });
    });
  world.browser = await launchBrowser();
  await world.routeBackend(world.browser.context);
  world.mainUrl = new URL("main/", core.url).href;
  return world;
}
