// The local account backend against its own database. Each figure is a sample of several calls
// through the backend (HTTP, token check, the request's transaction as the caller) beside the
// same statements sent by a plain PostgreSQL client to the same database, behind a bare HTTP
// server on loopback that answers the same bytes (so both sides pay the same HTTP), in
// interleaved pairs:
//   - a password sign-in (the baseline checks the same scrypt hash and writes the same rows);
//   - a row write (a goals upsert, as the settings page sends it);
//   - a year of one account's rows read (365 drafts in a date range, newest first);
// and a draft written beside 100 MB of another account's rows against the same write on an
// empty database (both through the backend). Run: node bench/account/account-bench.mjs [PAIRS]
// (under taskset -c 2-14 on the shared machine).
import { chmodSync, mkdtempSync, rmSync } from "node:fs";
import { Agent, createServer, request } from "node:http";
import { createRequire } from "node:module";
import { loadavg, tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { performance } from "node:perf_hooks";
import { fileURLToPath } from "node:url";
import { LocalBackend } from "../../backend/local/backend.mjs";
import { SUPERUSER } from "../../backend/local/cluster.mjs";
import { boundStatement, tableStatements } from "../../backend/local/rest.mjs";
import { digest, newRefreshToken, passwordMatches } from "../../backend/local/secrets.mjs";
import { printPairs } from "../figures.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const pg = createRequire(join(here, "..", "..", "backend", "local", "package.json"))("pg");
const PAIRS = Number(process.argv[2] ?? 15);
const CALLS = 10;
const PASSWORD = "a password for the bench";

const root = mkdtempSync(join(tmpdir(), "quillo-account-bench-"));
chmodSync(root, 0o711);
const started = [];
const backend = async (name) => {
  const b = await new LocalBackend({ folder: join(root, name), port: 0, print: () => {} }).start();
  started.push(b);
  return b;
};
const agent = new Agent({ keepAlive: true, maxSockets: 1 });
/** One request on a kept-alive connection, as a client library sends it; answers the body's text. */
const ask = (url, method, path, body, headers = {}) =>
  new Promise((resolve, reject) => {
    const req = request(
      url + path,
      { method, agent, headers: { "content-type": "application/json", ...headers } },
      (res) => {
        const chunks = [];
        res.on("data", (c) => chunks.push(c));
        res.on("end", () => {
          const text = Buffer.concat(chunks).toString("utf8");
          if ((res.statusCode ?? 500) >= 300) reject(new Error(`${path}: ${res.statusCode} ${text}`));
          else resolve(text);
        });
      },
    );
    req.on("error", reject);
    req.end(body === undefined ? undefined : JSON.stringify(body));
  });
const post = async (url, path, body, headers = {}) => {
  const text = await ask(url, "POST", path, body, headers);
  return text ? JSON.parse(text) : null;
};
const signIn = (b, email) => post(b.url, "/auth/v1/token?grant_type=password", { email, password: PASSWORD });
const bearer = (token) => ({ apikey: "public-anon-key", authorization: `Bearer ${token}` });

/** Milliseconds of `calls` runs of `op`, one after the other. */
async function timed(op, calls = CALLS) {
  const t = performance.now();
  for (let i = 0; i < calls; i++) await op(i);
  return performance.now() - t;
}
/** Interleaved pairs, the side that goes first alternating. */
async function pairs(product, baseline, calls = CALLS) {
  await timed(product, 2);
  await timed(baseline, 2);
  const out = [];
  for (let i = 0; i < PAIRS; i++) {
    if (i % 2) {
      const b = await timed(baseline, calls);
      out.push({ product: await timed(product, calls), baseline: b });
    } else {
      const p = await timed(product, calls);
      out.push({ product: p, baseline: await timed(baseline, calls) });
    }
  }
  return out;
}

/**
 * The baseline's HTTP: a bare server on loopback that reads the request's body and answers what
 * `handle(body)` gives (a text is sent as JSON with its length, in one write; undefined, nothing),
 * as the backend answers.
 * @param {(body: any) => Promise<{ status: number, text?: string }>} handle
 */
async function bareServer(handle) {
  const server = createServer(async (req, res) => {
    const chunks = [];
    for await (const chunk of req) chunks.push(chunk);
    const raw = Buffer.concat(chunks).toString("utf8");
    const { status, text } = await handle(raw ? JSON.parse(raw) : null);
    if (text === undefined) return void res.writeHead(status).end();
    const bytes = Buffer.from(text, "utf8");
    res.writeHead(status, { "content-type": "application/json", "content-length": bytes.length }).end(bytes);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(undefined)));
  servers.push(server);
  return `http://127.0.0.1:${/** @type {import("node:net").AddressInfo} */ (server.address()).port}`;
}
const servers = [];

/** Runs statements as the backend runs a request's: one transaction as the caller. */
async function asCaller(client, claims, statements) {
  await client.query("begin");
  await client.query(
    `select exists (select 1 from local_backend.sessions s where s.id::text = $2 and s.user_id::text = $3) as live,
            set_config('request.jwt.claims', $1, true), set_config('role', 'authenticated', true),
            set_config('enable_seqscan', 'off', true)`,
    [JSON.stringify(claims), claims.session_id, claims.sub],
  );
  let last;
  for (const s of statements) last = await client.query(s.sql, s.params);
  await client.query("commit");
  return last;
}
const claimsOf = (token) => JSON.parse(Buffer.from(token.split(".")[1], "base64url").toString());

try {
  console.log(
    `load before: ${loadavg()
      .map((x) => x.toFixed(1))
      .join(" ")}`,
  );
  const b = await backend("one");
  const email = "bench@example.test";
  const uid = await b.addUser(email, PASSWORD);
  const session = await signIn(b, email);
  const claims = claimsOf(session.access_token);
  const plain = new pg.Client({ host: b.cluster.socketFolder, user: SUPERUSER, database: "postgres" });
  await plain.connect();

  // A sign-in: the account's row, its hash checked, a session and its refresh token written.
  const signInAnswer = JSON.stringify(session);
  const signInBase = await bareServer(async ({ email, password }) => {
    const a = (await plain.query("select * from local_backend.accounts where email = $1", [email])).rows[0];
    if (!(await passwordMatches(password, a.password_hash))) throw new Error("the hash");
    const id = crypto.randomUUID();
    await plain.query("begin");
    await plain.query("insert into local_backend.sessions (id, user_id, created_at) values ($1, $2, $3)", [
      id,
      a.id,
      Date.now(),
    ]);
    await plain.query(
      "insert into local_backend.refresh_tokens (digest, session_id, issued_at, expires_at) values ($1, $2, $3, $4)",
      [digest(newRefreshToken(), b.signingKey), id, 0, 1e12],
    );
    await plain.query("commit");
    return { status: 200, text: signInAnswer };
  });
  const signInPairs = await pairs(
    () => signIn(b, email),
    () => post(signInBase, "/", { email, password: PASSWORD }),
    4,
  );

  // A row write: the settings page's goals upsert.
  const goal = (i) => ({ id: uid, daily_hours: 1 + (i % 8), working_days: 62, updated_at: new Date().toISOString() });
  const upsertPath = "/rest/v1/goals?on_conflict=id";
  const upsertHeaders = { ...bearer(session.access_token), prefer: "resolution=merge-duplicates" };
  const writeBase = await bareServer(async (row) => {
    const plan = tableStatements(
      b.catalog,
      "goals",
      "POST",
      new URL(`http://x${upsertPath}`),
      row,
      upsertHeaders.prefer,
    );
    await asCaller(plain, claims, [...plan.statements, boundStatement("goals")]);
    return { status: 201 };
  });
  const writePairs = await pairs(
    (i) => post(b.url, upsertPath, goal(i), upsertHeaders),
    (i) => post(writeBase, "/", goal(i)),
  );

  // A year of one account's rows: 365 drafts, read for the year, newest first.
  await b.sql(
    `insert into public.draft_worklogs (user_id, started_at, duration_sec, comment)
     select $1, timestamptz '2026-01-01 09:00Z' + i * interval '1 day', 1800, 'a draft of day ' || i
       from generate_series(0, 364) i`,
    [uid],
  );
  const yearPath =
    "/rest/v1/draft_worklogs?select=*&started_at=gte.2026-01-01T00:00:00.000Z&started_at=lt.2027-01-01T00:00:00.000Z&order=started_at.desc";
  const readBase = await bareServer(async () => {
    const plan = tableStatements(b.catalog, "draft_worklogs", "GET", new URL(`http://x${yearPath}`), null, "");
    const r = await asCaller(plain, claims, plan.statements);
    return { status: 200, text: r.rows[0].body };
  });
  const year = (url, path, headers) => async () => {
    const text = await ask(url, "GET", path, undefined, headers);
    if (text.length < 1000) throw new Error("the year");
  };
  const yearBytes = Buffer.byteLength(await ask(readBase, "GET", "/"));
  const readPairs = await pairs(year(b.url, yearPath, bearer(session.access_token)), year(readBase, "/", {}));
  await plain.end();

  // A draft written beside 100 MB of another account's rows, and on an empty database.
  const full = await backend("full");
  const empty = await backend("empty");
  const other = await full.addUser("other@example.test", PASSWORD);
  for (let chunk = 0; chunk < 25; chunk++)
    await full.sql(
      `insert into public.draft_worklogs (user_id, started_at, duration_sec, comment)
       select $1, now() - (i + $2) * interval '1 minute', 60,
              (select string_agg(md5(random()::text || i || g), '') from generate_series(1, 128) g)
         from generate_series(1, 1000) i`,
      [other, chunk * 1000],
    );
  await full.sql("vacuum analyze public.draft_worklogs");
  const size = (await full.sql("select pg_total_relation_size('public.draft_worklogs') as n")).rows[0].n;
  const writers = [];
  for (const side of [full, empty]) {
    await side.addUser(email, PASSWORD);
    writers.push((await signIn(side, email)).access_token);
  }
  const draft = (b, token) => (i) =>
    post(
      b.url,
      "/rest/v1/draft_worklogs",
      {
        user_id: claimsOf(token).sub,
        started_at: new Date(Date.UTC(2026, 0, 1, 0, i)).toISOString(),
        duration_sec: 60,
      },
      bearer(token),
    );
  const flatPairs = await pairs(draft(full, writers[0]), draft(empty, writers[1]));

  console.log(
    `load after: ${loadavg()
      .map((x) => x.toFixed(1))
      .join(" ")}`,
  );
  console.log(
    `${CALLS} calls a sample (4 for sign-ins); the year's answer: ${(yearBytes / 1024).toFixed(0)} KB; the other account's drafts: ${(size / 2 ** 20).toFixed(0)} MB`,
  );
  const beside = "a plain client behind a bare HTTP server";
  printPairs(`sign-in: backend / the same statements and hash check by ${beside}`, signInPairs, { aim: 1.5 });
  printPairs(`row write (goals upsert): backend / ${beside}`, writePairs, { aim: 1.5 });
  printPairs(`a year of drafts read: backend / ${beside}`, readPairs, { aim: 1.5 });
  printPairs("draft write: beside 100 MB of another account's rows / on an empty database", flatPairs, { aim: 1.2 });
} finally {
  agent.destroy();
  for (const server of servers) server.close();
  for (const b of started) await b.stop();
  rmSync(root, { recursive: true, force: true });
}
