// The local account backend as a program and as a module: the shared wire cases (against it and
// against the front end's in-process fake), its records across a kill -9, what its files never
// hold, codes and tokens that are refused, its front door, and bodies it cannot read.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { after, describe, it } from "node:test";
import { fileURLToPath, pathToFileURL } from "node:url";
import { LocalBackend } from "../backend.mjs";
import { WIRE_CASES, runWireCase } from "../wire-cases.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const main = join(here, "..", "main.mjs");
const frontend = join(here, "..", "..", "..", "frontend");
const folders = [];
const freshFolder = () => {
  const f = mkdtempSync(join(tmpdir(), "quillo-local-backend-test-"));
  folders.push(f);
  return f;
};
after(() => folders.forEach((f) => rmSync(f, { recursive: true, force: true })));

const started = [];
after(() => Promise.all(started.map((b) => b.stop())));
async function localBackend(options = {}) {
  const b = await new LocalBackend({
    folder: join(freshFolder(), "data"),
    port: 0,
    fixedCode: "123456",
    print: () => {},
    ...options,
  }).start();
  started.push(b);
  return b;
}

/** The front end's fake, compiled from its TypeScript for this process. */
async function loadFake() {
  const ts = createRequire(join(frontend, "package.json"))("typescript");
  const source = readFileSync(join(frontend, "src", "test", "fake-backend.ts"), "utf8");
  const { outputText } = ts.transpileModule(source, {
    compilerOptions: { module: ts.ModuleKind.ESNext, target: ts.ScriptTarget.ES2022 },
  });
  const file = join(freshFolder(), "fake-backend.mjs");
  writeFileSync(file, outputText);
  return (await import(pathToFileURL(file).href)).FakeBackend;
}

const json = async (res) => {
  const text = await res.text();
  return { status: res.status, body: text ? JSON.parse(text) : undefined };
};
const post = (url, path, body, headers = {}) =>
  fetch(url + path, {
    method: "POST",
    headers: { "content-type": "application/json", ...headers },
    body: typeof body === "string" ? body : JSON.stringify(body),
  }).then(json);

async function signUp(url, email, password, code = "123456") {
  assert.equal((await post(url, "/auth/v1/signup", { email, password })).status, 200);
  const session = await post(url, "/auth/v1/verify", { email, token: code, type: "signup" });
  assert.equal(session.status, 200, JSON.stringify(session.body));
  return session.body;
}
const bearer = (token) => ({ apikey: "public-anon-key", authorization: `Bearer ${token}` });

describe("the wire cases", async () => {
  const FakeBackend = await loadFake();
  for (const wireCase of WIRE_CASES) {
    it(`local backend: ${wireCase.name}`, async () => {
      await runWireCase(await localBackend(), wireCase);
    });
    it(`in-process fake: ${wireCase.name}`, async () => {
      const fake = await new FakeBackend().start();
      try {
        await runWireCase(fake, wireCase);
      } finally {
        await fake.stop();
      }
    });
  }
});

/** Starts main.mjs; resolves with its address, its output so far and the process. */
function startProgram(args) {
  const child = spawn(process.execPath, [main, ...args], { stdio: ["ignore", "pipe", "pipe"] });
  const output = { out: "", err: "" };
  child.stdout.on("data", (d) => (output.out += d));
  child.stderr.on("data", (d) => (output.err += d));
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no address in 20 s: ${output.out}${output.err}`)), 20_000);
    child.stdout.on("data", () => {
      const m = output.out.match(/local account backend: (http:\/\/127\.0\.0\.1:\d+)/);
      if (m) {
        clearTimeout(timer);
        resolve({ url: m[1], output, child });
      }
    });
    child.on("exit", () => {
      clearTimeout(timer);
      resolve({ url: null, output, child });
    });
  });
}
const freePort = () =>
  new Promise((resolve) => {
    const s = createServer().listen(0, "127.0.0.1", () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });

describe("the records", () => {
  it("survive a kill -9, and no file holds a password, token or code in the clear", async () => {
    const data = join(freshFolder(), "data");
    const port = await freePort();
    const args = ["--port", String(port), "--data", data];
    const first = await startProgram(args);
    const url = first.url;
    const email = "kept@example.test";
    const password = "a password to keep";
    assert.equal((await post(url, "/auth/v1/signup", { email, password })).status, 200);
    const code = first.output.out.match(/code for kept@example\.test: (\d{6})/)[1];
    const session = (await post(url, "/auth/v1/verify", { email, token: code, type: "signup" })).body;
    const uid = session.user.id;
    const headers = bearer(session.access_token);
    const jiraToken = "jira-api-token-kept-secret";
    await post(
      url,
      "/rest/v1/rpc/upsert_jira_credentials",
      { p_user_id: uid, p_atlassian_url: "https://acme.atlassian.net", p_email: email, p_token: jiraToken },
      headers,
    );
    await post(
      url,
      "/rest/v1/goals?on_conflict=id",
      { id: uid, daily_hours: 5, working_days: 62, updated_at: "2026-01-01T00:00:00.000Z" },
      { ...headers, prefer: "resolution=merge-duplicates" },
    );
    await post(
      url,
      "/rest/v1/free_days?on_conflict=user_id,day",
      { user_id: uid, day: "2026-02-02" },
      { ...headers, prefer: "resolution=merge-duplicates" },
    );
    await post(
      url,
      "/rest/v1/draft_worklogs",
      { user_id: uid, started_at: "2026-01-05T09:00:00.000Z", duration_sec: 900, comment: "kept" },
      headers,
    );
    first.child.kill("SIGKILL");
    await new Promise((r) => first.child.once("exit", r));

    const again = await startProgram(args);
    try {
      const signedIn = await post(again.url, "/auth/v1/token?grant_type=password", { email, password });
      assert.equal(signedIn.status, 200);
      assert.equal(signedIn.body.user.id, uid);
      const h = bearer(signedIn.body.access_token);
      const get = (path) => fetch(again.url + path, { headers: h }).then(json);
      assert.equal((await get(`/rest/v1/goals?select=*&id=eq.${uid}`)).body[0].daily_hours, 5);
      assert.deepEqual((await get(`/rest/v1/free_days?select=day&user_id=eq.${uid}`)).body, [{ day: "2026-02-02" }]);
      assert.equal((await get("/rest/v1/draft_worklogs?select=*")).body[0].comment, "kept");
      assert.equal(
        (await post(again.url, "/rest/v1/rpc/get_jira_credentials", { p_user_id: uid }, h)).body.token,
        jiraToken,
      );
      // The old session's refresh token still works after the restart (tokens are signed with the kept key).
      assert.equal(
        (await post(again.url, "/auth/v1/token?grant_type=refresh_token", { refresh_token: session.refresh_token }))
          .status,
        200,
      );

      assert.equal(statSync(data).mode & 0o777, 0o700);
      const files = readdirSync(data);
      assert.deepEqual(files.sort(), ["keys.json", "store.json"]);
      const everything = files
        .map((f) => {
          assert.equal(statSync(join(data, f)).mode & 0o777, 0o600, f);
          return readFileSync(join(data, f), "utf8");
        })
        .join("\n");
      for (const secret of [
        password,
        jiraToken,
        code,
        session.access_token,
        session.refresh_token,
        signedIn.body.refresh_token,
      ])
        assert.ok(!everything.includes(secret), `a file holds ${secret.slice(0, 6)}…`);
    } finally {
      again.child.kill("SIGTERM");
    }
  });

  it("a change that cannot be written is answered as failed and undone", async () => {
    const b = await localBackend();
    const s = await signUp(b.url, "full@example.test", "full disk");
    b.store.save = () => {
      throw Object.assign(new Error("no space left on device"), { code: "ENOSPC" });
    };
    const r = await post(b.url, "/rest/v1/goals", { id: s.user.id, daily_hours: 3 }, bearer(s.access_token));
    assert.equal(r.status, 507);
    assert.deepEqual(b.rows("goals"), []);
  });
});

describe("codes and tokens", () => {
  it("a code expires; a wrong code does not use the right one up; a used code is spent", async () => {
    // Two seconds leave the fresh code time to be tried twice on a busy machine.
    const b = await localBackend({ codeSeconds: 2, fixedCode: null, print: (line) => lines.push(line) });
    const lines = [];
    b.print = (line) => lines.push(line);
    await post(b.url, "/auth/v1/signup", { email: "late@example.test", password: "late password" });
    const code = lines.at(-1).match(/(\d{6})$/)[1];
    await new Promise((r) => setTimeout(r, 2100));
    assert.equal(
      (await post(b.url, "/auth/v1/verify", { email: "late@example.test", token: code, type: "signup" })).status,
      403,
    );
    await post(b.url, "/auth/v1/resend", { email: "late@example.test", type: "signup" });
    const fresh = lines.at(-1).match(/(\d{6})$/)[1];
    const wrong = fresh === "000000" ? "000001" : "000000";
    assert.equal(
      (await post(b.url, "/auth/v1/verify", { email: "late@example.test", token: wrong, type: "signup" })).status,
      403,
    );
    assert.equal(
      (await post(b.url, "/auth/v1/verify", { email: "late@example.test", token: ` ${fresh} `, type: "signup" }))
        .status,
      200,
    );
    assert.equal(
      (await post(b.url, "/auth/v1/verify", { email: "late@example.test", token: fresh, type: "signup" })).status,
      403,
    );
    assert.match(lines[0], /^code for late@example\.test: \d{6}$/);
  });

  it("a tampered, expired or logged-out token is refused", async () => {
    // A token's expiry is counted in whole seconds, so a one-second token can be over at once;
    // two seconds leave every fresh token at least one.
    const b = await localBackend({ accessTokenSeconds: 2 });
    const s = await signUp(b.url, "tok@example.test", "token password");
    const get = (token, path = "/rest/v1/goals?select=*") => fetch(b.url + path, { headers: bearer(token) }).then(json);
    assert.equal((await get(s.access_token)).status, 200);
    const [head, body, mac] = s.access_token.split(".");
    const claims = JSON.parse(Buffer.from(body, "base64url").toString());
    const forged = `${head}.${Buffer.from(JSON.stringify({ ...claims, exp: claims.exp + 3600 })).toString("base64url")}.${mac}`;
    const flipped = `${head}.${body}.${mac.slice(0, -2)}${mac.endsWith("AA") ? "BB" : "AA"}`;
    for (const token of [forged, flipped, `${head}.${body}.`, "not-a-token"]) {
      assert.equal((await get(token)).status, 401, token);
      assert.equal((await get(token, "/auth/v1/user")).status, 403, token);
    }
    await new Promise((r) => setTimeout(r, claims.exp * 1000 - Date.now() + 100));
    const late = await get(s.access_token);
    assert.equal(late.status, 401);
    assert.equal(late.body.message, "JWT expired");

    const t = (await post(b.url, "/auth/v1/token?grant_type=refresh_token", { refresh_token: s.refresh_token })).body;
    assert.equal((await get(t.access_token)).status, 200);
    assert.equal((await post(b.url, "/auth/v1/logout?scope=local", {}, bearer(t.access_token))).status, 204);
    assert.equal((await get(t.access_token)).status, 401);
    assert.equal(
      (await post(b.url, "/auth/v1/token?grant_type=refresh_token", { refresh_token: t.refresh_token })).status,
      400,
    );
  });

  it("an unconfirmed account cannot sign in with its password; recovery sends a code that lets it set a new one", async () => {
    const lines = [];
    const b = await localBackend({ fixedCode: null, print: (line) => lines.push(line) });
    await post(b.url, "/auth/v1/signup", { email: "r@example.test", password: "first password" });
    const unconfirmed = await post(b.url, "/auth/v1/token?grant_type=password", {
      email: "r@example.test",
      password: "first password",
    });
    assert.equal(unconfirmed.body.error_code, "email_not_confirmed");
    await post(b.url, "/auth/v1/verify", { email: "r@example.test", token: lines.at(-1).slice(-6), type: "signup" });
    assert.equal((await post(b.url, "/auth/v1/recover", { email: "r@example.test" })).status, 200);
    const recovery = await post(b.url, "/auth/v1/verify", {
      email: "r@example.test",
      token: lines.at(-1).slice(-6),
      type: "recovery",
    });
    assert.equal(recovery.status, 200);
    const put = await fetch(`${b.url}/auth/v1/user`, {
      method: "PUT",
      headers: { ...bearer(recovery.body.access_token), "content-type": "application/json" },
      body: JSON.stringify({ password: "second password" }),
    });
    assert.equal(put.status, 200);
    assert.equal(
      (await post(b.url, "/auth/v1/token?grant_type=password", { email: "r@example.test", password: "first password" }))
        .status,
      400,
    );
    assert.equal(
      (
        await post(b.url, "/auth/v1/token?grant_type=password", {
          email: "r@example.test",
          password: "second password",
        })
      ).status,
      200,
    );
    assert.equal(
      (await post(b.url, "/auth/v1/recover", { email: "nobody@example.test" })).status,
      200,
      "an unknown address is not told apart",
    );
    assert.equal(lines.length, 2);
  });
});

describe("the front door", () => {
  it("answers the pages' origins and refuses any other, and names that are not this computer's", async () => {
    const b = await localBackend({ origins: ["http://127.0.0.1:45678"] });
    for (const origin of ["quillo://localhost", "http://127.0.0.1:45678"]) {
      const pre = await fetch(`${b.url}/rest/v1/goals`, {
        method: "OPTIONS",
        headers: { origin, "access-control-request-headers": "apikey, authorization" },
      });
      assert.equal(pre.status, 204);
      assert.equal(pre.headers.get("access-control-allow-origin"), origin);
    }
    for (const origin of ["http://127.0.0.1:45679", "https://evil.test", "null"]) {
      const pre = await fetch(`${b.url}/rest/v1/goals`, { method: "OPTIONS", headers: { origin } });
      assert.equal(pre.status, 403, origin);
      assert.equal(pre.headers.get("access-control-allow-origin"), null);
      assert.equal(
        (await post(b.url, "/auth/v1/signup", { email: "x@evil.test", password: "xxxxxxx" }, { origin })).status,
        403,
      );
    }
    const { request } = await import("node:http");
    const status = await new Promise((resolve) => {
      request(`${b.url}/auth/v1/user`, { headers: { host: "evil.test" } }, (res) => resolve(res.statusCode)).end();
    });
    assert.equal(status, 421);
  });

  it("malformed bodies are answered 400 and the backend keeps answering", async () => {
    const b = await localBackend();
    const s = await signUp(b.url, "m@example.test", "malformed");
    const h = { ...bearer(s.access_token), "content-type": "application/json" };
    const cases = [
      ["POST", "/auth/v1/signup", "{not json"],
      ["POST", "/auth/v1/signup", "[1,2]"],
      ["POST", "/auth/v1/signup", JSON.stringify({ email: 5, password: "x" })],
      ["POST", "/auth/v1/verify", JSON.stringify({ email: "m@example.test", token: 123456, type: "signup" })],
      ["POST", "/auth/v1/token?grant_type=password", "null"],
      ["POST", "/rest/v1/goals", "{"],
      ["POST", "/rest/v1/goals", "42"],
      ["POST", "/rest/v1/goals", "[]"],
      ["POST", "/rest/v1/goals", JSON.stringify({ id: s.user.id, not_a_column: 1 })],
      ["PATCH", `/rest/v1/goals?id=eq.${s.user.id}`, JSON.stringify([1])],
      ["GET", "/rest/v1/goals?nope=eq.1", ""],
      ["GET", "/rest/v1/goals?id=like.x", ""],
      ["POST", "/rest/v1/rpc/get_jira_credentials", "[]"],
      ["POST", "/rest/v1/rpc/upsert_jira_credentials", JSON.stringify({ p_user_id: s.user.id, p_token: 5 })],
    ];
    for (const [method, path, body] of cases) {
      const res = await fetch(b.url + path, { method, headers: h, body: body === "" ? undefined : body });
      assert.equal(res.status, 400, `${method} ${path} ${body}: ${await res.text()}`);
    }
    assert.equal((await fetch(`${b.url}/rest/v1/goals?select=*`, { headers: h })).status, 200);
  });

  it("a port already taken is said in one line and the program ends", async () => {
    const blocker = createServer().listen(0, "127.0.0.1");
    await new Promise((r) => blocker.once("listening", r));
    try {
      const { url, output, child } = await startProgram([
        "--port",
        String(blocker.address().port),
        "--data",
        join(freshFolder(), "d"),
      ]);
      assert.equal(url, null);
      assert.equal(child.exitCode, 1);
      assert.match(
        output.err,
        new RegExp(
          `^local account backend: cannot start: port ${blocker.address().port} on 127.0.0.1 is already taken.*\\n$`,
        ),
      );
    } finally {
      blocker.close();
    }
  });
});
