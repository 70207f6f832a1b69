// The local backend as a program (main.mjs): its records and its PostgreSQL across a kill -9,
// a server an earlier run left behind, a port already taken, the records of the earlier
// JSON-file backend imported once, and temporary files a killed write left.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { createCipheriv, randomBytes, randomUUID } from "node:crypto";
import { existsSync, readFileSync, readdirSync, statSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { dirname, join } from "node:path";
import { describe, it } from "node:test";
import { fileURLToPath } from "node:url";
import { digest, hashPasswordSync } from "../secrets.mjs";
import { bearer, copiedFolder, post, send } from "./helpers.mjs";

const main = join(dirname(fileURLToPath(import.meta.url)), "..", "main.mjs");

/** Starts main.mjs; resolves with its address (null when it ended first), its output and the process. */
function startProgram(args) {
  const child = spawn(process.execPath, [main, ...args], { stdio: ["ignore", "pipe", "pipe"] });
  const output = { out: "", err: "" };
  child.stdout.on("data", (d) => (output.out += d));
  child.stderr.on("data", (d) => (output.err += d));
  return new Promise((resolve) => {
    child.stdout.on("data", () => {
      const m = output.out.match(/local account backend: (http:\/\/127\.0\.0\.1:\d+)/);
      if (m) resolve({ url: m[1], output, child });
    });
    child.on("exit", () => resolve({ url: null, output, child }));
  });
}
const ended = (child) =>
  child.exitCode !== null || child.signalCode !== null ? null : new Promise((r) => child.once("exit", r));
const freePort = () =>
  new Promise((resolve) => {
    const s = createServer().listen(0, "127.0.0.1", () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
const alive = (pid) => {
  try {
    process.kill(pid, 0);
    return !readFileSync(`/proc/${pid}/stat`, "utf8").includes(") Z ");
  } catch {
    return false;
  }
};
/** Waits until `check` holds, looking every 50 ms. */
async function until(what, check, ms = 30_000) {
  for (const end = Date.now() + ms; !(await check());) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}
const serverPid = (data) => Number(readFileSync(join(data, "pg", "postmaster.pid"), "utf8").split("\n")[0]);
const parentOf = (pid) => Number(readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1].split(" ")[1]);

async function signUpThrough(run, email, password) {
  assert.equal((await post(run.url, "/auth/v1/signup", { email, password })).status, 200);
  let code;
  await until(
    "the code on the output",
    () => (code = run.output.out.match(new RegExp(`code for ${email}: (\\d{6})`))?.[1]),
  );
  const s = await post(run.url, "/auth/v1/verify", { email, token: code, type: "signup" });
  assert.equal(s.status, 200);
  return s.body;
}

describe("the program", () => {
  it("a kill -9 during writes loses no answered write, and its PostgreSQL ends with it", async () => {
    const data = await copiedFolder();
    const args = ["--port", String(await freePort()), "--data", data];
    const first = await startProgram(args);
    const s = await signUpThrough(first, "kept@example.test", "a password to keep");
    const server = serverPid(data);
    const answered = [];
    let n = 0;
    const writer = async () => {
      for (;;) {
        const day = `2026-${String(1 + Math.floor(n / 28)).padStart(2, "0")}-${String(1 + (n % 28)).padStart(2, "0")}`;
        n++;
        const r = await send(
          first.url,
          "POST",
          "/rest/v1/free_days",
          { user_id: s.user.id, day },
          bearer(s.access_token),
        ).catch(() => null);
        if (!r) return;
        if (r.status === 201) answered.push(day);
      }
    };
    const writers = [writer(), writer(), writer(), writer()];
    await until("some answered writes", () => answered.length >= 40);
    first.child.kill("SIGKILL");
    await Promise.all(writers);
    await until("the server gone", () => !alive(server));

    const again = await startProgram(args);
    try {
      const signedIn = await post(again.url, "/auth/v1/token?grant_type=password", {
        email: "kept@example.test",
        password: "a password to keep",
      });
      assert.equal(signedIn.status, 200);
      const days = await send(
        again.url,
        "GET",
        "/rest/v1/free_days?select=day",
        undefined,
        bearer(signedIn.body.access_token),
      );
      const stored = new Set(days.body.map((d) => d.day));
      assert.deepEqual(
        answered.filter((d) => !stored.has(d)),
        [],
        "every answered write is stored",
      );
      // The session of before the kill goes on, its refresh token too.
      assert.equal(
        (await post(again.url, "/auth/v1/token?grant_type=refresh_token", { refresh_token: s.refresh_token })).status,
        200,
      );
      assert.equal(statSync(data).mode & 0o777, 0o700);
      assert.equal(statSync(join(data, "keys.json")).mode & 0o777, 0o600);
    } finally {
      again.child.kill("SIGTERM");
      await ended(again.child);
    }
    await until("the server stopped with a SIGTERM", () => !existsSync(join(data, "pg", "postmaster.pid")));
  });

  it("a server an earlier run left behind (its keeper killed too) is stopped at the next start", async () => {
    const data = await copiedFolder();
    const args = ["--port", String(await freePort()), "--data", data];
    const first = await startProgram(args);
    const server = serverPid(data);
    process.kill(parentOf(server), "SIGKILL");
    first.child.kill("SIGKILL");
    await ended(first.child);
    assert.ok(alive(server), "the server outlived both");
    const again = await startProgram(args);
    try {
      assert.ok(again.url, again.output.err);
      assert.ok(!alive(server));
      assert.equal(
        (await post(again.url, "/auth/v1/signup", { email: "n@example.test", password: "password" })).status,
        200,
      );
    } finally {
      again.child.kill("SIGINT");
      await ended(again.child);
    }
  });

  it("a port already taken is said in one line, and the program ends with its server", async () => {
    const blocker = createServer().listen(0, "127.0.0.1");
    await new Promise((r) => blocker.once("listening", r));
    try {
      const data = await copiedFolder();
      const { url, output, child } = await startProgram(["--port", String(blocker.address().port), "--data", data]);
      await ended(child);
      assert.equal(url, null);
      assert.equal(child.exitCode, 1);
      assert.match(
        output.err,
        new RegExp(
          `^local account backend: cannot start: port ${blocker.address().port} on 127.0.0.1 is already taken.*\\n$`,
        ),
      );
      assert.ok(!existsSync(join(data, "pg", "postmaster.pid")), "no server left");
    } finally {
      blocker.close();
    }
  });
});

/** A folder as the earlier JSON-file backend left it: keys.json, store.json, a stale temporary file. */
async function earlierFolder() {
  // The file's cluster copied (initdb runs once a file): the import happens at the start after it.
  const data = await copiedFolder();
  const keys = { signing: randomBytes(32).toString("base64"), vault: randomBytes(32).toString("base64") };
  const id = randomUUID();
  const session = randomUUID();
  const refresh = "an-earlier-refresh-token";
  const iv = randomBytes(12);
  const cipher = createCipheriv("aes-256-gcm", Buffer.from(keys.vault, "base64"), iv);
  const sealedBody = Buffer.concat([cipher.update("the earlier jira token", "utf8"), cipher.final()]);
  const sealed = Buffer.concat([iv, cipher.getAuthTag(), sealedBody]).toString("base64");
  const state = {
    version: 1,
    accounts: [
      {
        id,
        email: "earlier@example.test",
        password_hash: hashPasswordSync("the earlier password"),
        provider: "email",
        confirmed: true,
        phone: "+420 123",
        created_at: "2026-01-02T03:04:05.000Z",
      },
    ],
    sessions: [{ id: session, user_id: id, created_at: "2026-01-02T03:04:05.000Z" }],
    refresh_tokens: [
      {
        hash: digest(refresh, Buffer.from(keys.signing, "base64")),
        session_id: session,
        expires_at: Math.floor(Date.now() / 1000) + 3600,
        rotated_at: null,
      },
    ],
    codes: [],
    tables: {
      goals: [{ id, daily_hours: 6, working_days: 62, updated_at: "2026-01-05T09:00:00.000Z" }],
      free_days: [{ user_id: id, day: "2026-02-02" }],
      draft_worklogs: [
        {
          id: 7,
          user_id: id,
          started_at: "2026-01-05T09:00:00.000Z",
          duration_sec: 900,
          comment: "kept",
          created_at: "2026-01-05T09:15:00.000Z",
          updated_at: null,
        },
      ],
      profiles: [],
    },
    vault: {
      [id]: { atlassian_url: "https://acme.atlassian.net", email: "earlier@example.test", token_sealed: sealed },
    },
    next_row_id: 8,
  };
  writeFileSync(join(data, "keys.json"), JSON.stringify(keys), { mode: 0o600 });
  writeFileSync(join(data, "store.json"), JSON.stringify(state), { mode: 0o600 });
  writeFileSync(join(data, `.store.json.${process.pid}.tmp`), JSON.stringify(state), { mode: 0o600 });
  return { data, id, refresh };
}

describe("the earlier JSON-file backend's records", () => {
  it("are imported once at the first start, and the old file is kept renamed; stale temporary files go", async () => {
    const { data, id, refresh } = await earlierFolder();
    const args = ["--port", String(await freePort()), "--data", data];
    const first = await startProgram(args);
    let secondRun;
    try {
      assert.ok(first.url, first.output.err);
      assert.match(first.output.out, /imported store\.json: 1 accounts, 3 rows, 1 Jira connections/);
      const files = readdirSync(data);
      assert.ok(files.includes("store.json.imported") && !files.includes("store.json"), files.join(" "));
      assert.ok(!files.some((f) => f.endsWith(".tmp")), files.join(" "));
      const signedIn = await post(first.url, "/auth/v1/token?grant_type=password", {
        email: "earlier@example.test",
        password: "the earlier password",
      });
      assert.equal(signedIn.status, 200);
      assert.equal(signedIn.body.user.id, id);
      assert.deepEqual(signedIn.body.user.user_metadata, { phone: "+420 123" });
      const h = bearer(signedIn.body.access_token);
      const get = (path) => send(first.url, "GET", path, undefined, h);
      assert.equal((await get("/rest/v1/goals?select=daily_hours,working_days")).body[0].daily_hours, 6);
      assert.deepEqual((await get("/rest/v1/free_days?select=day")).body, [{ day: "2026-02-02" }]);
      const drafts = (await get("/rest/v1/draft_worklogs?select=*")).body;
      assert.equal(drafts.length, 1);
      assert.equal(drafts[0].comment, "kept");
      assert.match(drafts[0].id, /^[0-9a-f-]{36}$/, "the numeric id became the table's own");
      const jira = await send(first.url, "POST", "/rest/v1/rpc/get_jira_credentials", { p_user_id: id }, h);
      assert.equal(jira.body.token, "the earlier jira token");
      assert.equal(
        (await post(first.url, "/auth/v1/token?grant_type=refresh_token", { refresh_token: refresh })).status,
        200,
      );
    } finally {
      first.child.kill("SIGTERM");
      await ended(first.child);
    }
    // A second start imports nothing again, even beside a file of that name.
    writeFileSync(join(data, "store.json"), readFileSync(join(data, "store.json.imported")));
    secondRun = await startProgram(args);
    try {
      assert.ok(secondRun.url, secondRun.output.err);
      assert.doesNotMatch(secondRun.output.out, /imported/);
      assert.ok(readdirSync(data).includes("store.json.imported.2"));
    } finally {
      secondRun.child.kill("SIGTERM");
      await ended(secondRun.child);
    }
  });
});
