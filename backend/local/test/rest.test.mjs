// The table and procedure routes over the migrations' own rules: rows another account names,
// hands over or filters for; filters at a range's end; bounds on a value, its nesting and one
// account's rows; unknown tables; bodies over the bound on a kept-alive connection; malformed
// bodies; the front door; and a rule added to a copy of the migrations, served with nothing else
// changed.
import assert from "node:assert/strict";
import { cpSync, writeFileSync } from "node:fs";
import { request as httpRequest, Agent } from "node:http";
import { join } from "node:path";
import { describe, it } from "node:test";
import { DEFAULT_MIGRATIONS } from "../schema.mjs";
import { bearer, freshFolder, localBackend, post, send, signUp } from "./helpers.mjs";

const upsert = { prefer: "resolution=merge-duplicates,return=representation" };
const represent = { prefer: "return=representation" };

/** A backend with two signed-up accounts, a and b. */
async function twoAccounts(options = {}) {
  const b = await localBackend(options);
  const a = await signUp(b.url, "a@example.test", "a's password");
  const other = await signUp(b.url, "b@example.test", "b's password");
  const as =
    (who) =>
    (method, path, body, headers = {}) =>
      send(b.url, method, path, body, { ...bearer(who.access_token), ...headers });
  return { b, a, other, asA: as(a), asB: as(other) };
}

describe("rows of another account", () => {
  it("an upsert naming another account's row neither takes nor shows it", async () => {
    const { b, other, asA, asB } = await twoAccounts();
    const theirs = await asB(
      "POST",
      "/rest/v1/draft_worklogs",
      {
        user_id: other.user.id,
        started_at: "2026-01-05T09:00:00Z",
        duration_sec: 60,
        comment: "theirs",
      },
      represent,
    );
    const id = theirs.body[0].id;
    const a = (await b.accounts()).find((x) => x.email === "a@example.test").id;
    for (const prefer of [upsert.prefer, "resolution=ignore-duplicates,return=representation", represent.prefer]) {
      const r = await asA(
        "POST",
        "/rest/v1/draft_worklogs?on_conflict=id",
        {
          id,
          user_id: a,
          started_at: "2026-01-05T09:00:00Z",
          duration_sec: 1,
          comment: "taken",
        },
        { prefer },
      );
      assert.ok(r.status >= 400 || (Array.isArray(r.body) && r.body.length === 0), `${prefer}: ${JSON.stringify(r)}`);
      assert.ok(!JSON.stringify(r.body ?? "").includes("theirs"), prefer);
    }
    const kept = await b.rows("draft_worklogs");
    assert.equal(kept.length, 1);
    assert.equal(kept[0].comment, "theirs");
    assert.equal(kept[0].user_id, other.user.id);
  });

  it("a change that hands a row's owner column to another account is refused and changes nothing", async () => {
    const { b, a, other, asA } = await twoAccounts();
    await asA("POST", "/rest/v1/favorite_issues", {
      user_id: a.user.id,
      issue_key: "QU-1",
      issue_id: "1",
      summary: "s",
    });
    const r = await asA("PATCH", `/rest/v1/favorite_issues?issue_key=eq.QU-1`, { user_id: other.user.id });
    assert.equal(r.status, 403);
    assert.equal(r.body.code, "42501");
    assert.deepEqual(
      (await b.rows("favorite_issues")).map((x) => x.user_id),
      [a.user.id],
    );
  });

  it("an `lt` filter ends before the range's end, as times and not as texts", async () => {
    const { a, asA } = await twoAccounts();
    for (const started_at of ["2026-01-31T23:59:59+00:00", "2026-02-01T00:00:00Z", "2026-02-01T01:00:00+01:00"])
      await asA("POST", "/rest/v1/draft_worklogs", { user_id: a.user.id, started_at, duration_sec: 1 });
    const r = await asA(
      "GET",
      `/rest/v1/draft_worklogs?select=started_at&started_at=gte.2026-01-01T00:00:00.000Z&started_at=lt.2026-02-01T00:00:00.000Z&order=started_at.asc`,
    );
    assert.equal(r.status, 200);
    assert.deepEqual(
      r.body.map((x) => Date.parse(x.started_at)),
      [Date.parse("2026-01-31T23:59:59Z")],
    );
  });
});

describe("bounds", () => {
  it("a value too deep, too large, or over one account's bound is refused with a 4xx and nothing stored changes", async () => {
    const { b, a, asA, asB, other } = await twoAccounts({ limits: { rows: 3 } });
    let deep = {};
    for (let i = 0; i < 3300; i++) deep = { d: deep };
    const cases = [
      ["nested", { id: a.user.id, theme_payload: deep }, 400],
      ["large", { id: a.user.id, theme_payload: { palette: "x".repeat(70_000) } }, 413],
    ];
    for (const [what, row, status] of cases) {
      const r = await asA("POST", "/rest/v1/app_configuration", row);
      assert.equal(r.status, status, `${what}: ${JSON.stringify(r.body)}`);
    }
    for (let i = 0; i < 3; i++)
      assert.equal(
        (await asA("POST", "/rest/v1/free_days", { user_id: a.user.id, day: `2026-01-0${i + 1}` })).status,
        201,
      );
    const over = await asA("POST", "/rest/v1/free_days", { user_id: a.user.id, day: "2026-01-09" });
    assert.equal(over.status, 413);
    assert.equal(over.body.code, "54000");
    assert.deepEqual(await b.rows("app_configuration"), []);
    assert.equal((await b.rows("free_days")).length, 3);
    // Every account still writes, the bounded one included (it may still remove and change).
    assert.equal((await asB("POST", "/rest/v1/free_days", { user_id: other.user.id, day: "2026-01-01" })).status, 201);
    assert.equal((await asA("DELETE", "/rest/v1/free_days?day=eq.2026-01-01")).status, 204);
    assert.equal((await asA("POST", "/rest/v1/app_configuration", { id: a.user.id, share_theme: true })).status, 201);
    assert.equal(
      (await post(b.url, "/auth/v1/token?grant_type=password", { email: "b@example.test", password: "b's password" }))
        .status,
      200,
    );
  });

  it("a body over the bound is answered 413 and the kept-alive connection serves the next request", async () => {
    const { b, a } = await twoAccounts({ limits: { body: 4096 } });
    const agent = new Agent({ keepAlive: true, maxSockets: 1 });
    const ask = (body) =>
      new Promise((resolve, reject) => {
        const req = httpRequest(
          `${b.url}/rest/v1/goals`,
          { method: "POST", agent, headers: { ...bearer(a.access_token), "content-type": "application/json" } },
          (res) => {
            res.resume();
            res.on("end", () => resolve({ status: res.statusCode, socket: req.socket }));
          },
        );
        req.on("error", reject);
        req.end(body);
      });
    const big = await ask(JSON.stringify({ id: a.user.id, daily_hours: 1, pad: "x".repeat(10_000) }));
    const next = await ask(JSON.stringify({ id: a.user.id, daily_hours: 2 }));
    assert.equal(big.status, 413);
    assert.equal(next.status, 201);
    assert.equal(next.socket, big.socket, "the same connection");
    agent.destroy();
  });

  it("unknown tables answer 404, the names of an object's own properties included", async () => {
    const { asA } = await twoAccounts();
    for (const name of [
      "worklogs",
      "__proto__",
      "constructor",
      "toString",
      "hasOwnProperty",
      "pg_class",
      "local_backend.accounts",
    ]) {
      const r = await asA("GET", `/rest/v1/${encodeURIComponent(name)}?select=*`);
      assert.equal(r.status, 404, name);
      assert.equal(r.body.code, "42P01", name);
    }
    for (const name of ["__proto__", "constructor", "pg_sleep"]) {
      const r = await asA("POST", `/rest/v1/rpc/${name}`, {});
      assert.equal(r.status, 404, name);
    }
  });

  it("malformed bodies and queries are answered 400 and the backend keeps answering", async () => {
    const { a, asA } = await twoAccounts();
    const cases = [
      ["POST", "/auth/v1/signup", "{not json"],
      ["POST", "/auth/v1/signup", "[1,2]"],
      ["POST", "/auth/v1/signup", JSON.stringify({ email: 5, password: "x" })],
      ["POST", "/auth/v1/verify", JSON.stringify({ email: "a@example.test", token: 123456, type: "signup" })],
      ["POST", "/auth/v1/token?grant_type=password", "null"],
      ["POST", "/rest/v1/goals", "{"],
      ["POST", "/rest/v1/goals", "42"],
      ["POST", "/rest/v1/goals", "[]"],
      ["POST", "/rest/v1/goals", JSON.stringify({ id: a.user.id, not_a_column: 1 })],
      ["POST", "/rest/v1/goals", JSON.stringify({ id: "not a uuid" })],
      ["PATCH", `/rest/v1/goals?id=eq.${a.user.id}`, JSON.stringify([1])],
      ["GET", "/rest/v1/goals?nope=eq.1", ""],
      ["GET", "/rest/v1/goals?id=like.x", ""],
      ["GET", "/rest/v1/goals?id=eq.1;drop table goals", ""],
      ["GET", '/rest/v1/goals?select=id,"x"', ""],
      ["GET", "/rest/v1/goals?order=id;", ""],
      ["GET", "/rest/v1/goals?limit=1;", ""],
      ["POST", "/rest/v1/rpc/get_jira_credentials", "[]"],
      ["POST", "/rest/v1/rpc/get_jira_credentials", JSON.stringify({ p_user_id: "x" })],
    ];
    for (const [method, path, body] of cases) {
      const r = await asA(method, path, body === "" ? undefined : body);
      assert.equal(r.status, 400, `${method} ${path} ${body}: ${JSON.stringify(r.body)}`);
    }
    assert.equal((await asA("GET", "/rest/v1/goals?select=*")).status, 200);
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
    const status = await new Promise((resolve) => {
      httpRequest(`${b.url}/auth/v1/user`, { headers: { host: "evil.test" } }, (res) => resolve(res.statusCode)).end();
    });
    assert.equal(status, 421);
  });

  it("an answer goes out with its length, not chunked, and its bytes are the text's in UTF-8", async () => {
    const { b, a } = await twoAccounts();
    const comment = "ž".repeat(40_000);
    await send(
      b.url,
      "POST",
      "/rest/v1/draft_worklogs",
      { user_id: a.user.id, started_at: "2026-01-05T09:00:00.000Z", duration_sec: 60, comment },
      bearer(a.access_token),
    );
    const answer = await new Promise((resolve, reject) => {
      const req = httpRequest(
        `${b.url}/rest/v1/draft_worklogs?select=comment`,
        { headers: bearer(a.access_token) },
        (res) => {
          const chunks = [];
          res.on("data", (c) => chunks.push(c));
          res.on("end", () => resolve({ headers: res.headers, bytes: Buffer.concat(chunks) }));
        },
      );
      req.on("error", reject);
      req.end();
    });
    assert.equal(answer.headers["transfer-encoding"], undefined);
    assert.equal(Number(answer.headers["content-length"]), answer.bytes.length);
    assert.equal(JSON.parse(answer.bytes.toString("utf8"))[0].comment, comment);
  });

  it("the public key alone reads and writes nothing", async () => {
    const { b, a } = await twoAccounts();
    await send(b.url, "POST", "/rest/v1/goals", { id: a.user.id, daily_hours: 3 }, bearer(a.access_token));
    const anon = bearer("public-anon-key");
    const read = await send(b.url, "GET", "/rest/v1/goals?select=*", undefined, anon);
    assert.equal(read.status, 401);
    assert.equal(read.body.code, "42501");
    assert.equal((await send(b.url, "POST", "/rest/v1/goals", { id: a.user.id }, anon)).status, 401);
    assert.equal(
      (await send(b.url, "POST", "/rest/v1/rpc/get_jira_credentials", { p_user_id: a.user.id }, anon)).status,
      401,
    );
  });
});

describe("one set of rules", () => {
  it("a column and a policy added to a copy of the migrations are what the backend then serves and enforces", async () => {
    const migrations = join(freshFolder(), "migrations");
    cpSync(DEFAULT_MIGRATIONS, migrations, { recursive: true });
    const { b, a, asA } = await twoAccounts({ migrations });
    assert.equal((await asA("GET", "/rest/v1/goals?select=note")).status, 400);
    await asA("POST", "/rest/v1/goals", { id: a.user.id, daily_hours: 3 });
    await b.stop();

    // The next start of the same folder applies what is new, and nothing else changed.
    writeFileSync(
      join(migrations, "29990101000000_goals_note.sql"),
      `alter table public.goals add column note text;
       create policy "short notes only" on public.goals as restrictive for insert to authenticated
         with check (length(coalesce(note, '')) <= 5);
       create policy "short notes only, changed" on public.goals as restrictive for update to authenticated
         with check (length(coalesce(note, '')) <= 5);`,
    );
    const again = await localBackend({ folder: b.folder, migrations });
    const as = (method, path, body, headers = {}) =>
      send(again.url, method, path, body, { ...bearer(a.access_token), ...headers });
    const ok = await as("PATCH", `/rest/v1/goals?id=eq.${a.user.id}`, { note: "short" }, represent);
    assert.equal(ok.status, 200, JSON.stringify(ok.body));
    assert.equal(ok.body[0].note, "short");
    const long = await as("PATCH", `/rest/v1/goals?id=eq.${a.user.id}`, { note: "far too long" });
    assert.equal(long.status, 403);
    assert.equal(long.body.code, "42501");
    assert.deepEqual((await as("GET", "/rest/v1/goals?select=note")).body, [{ note: "short" }]);
    const applied = await again.sql("select name from local_backend.applied where name like 'migrations/2999%'");
    assert.deepEqual(applied.rows, [{ name: "migrations/29990101000000_goals_note.sql" }]);
  });
});
