// @ts-check
// The local account backend: the hosted backend's wire format for what Quillo's front end uses
// (the auth routes, the tables with their filters, `Prefer` and single-row reads, the
// procedures), on 127.0.0.1 only, for the pages' own origins only, in front of a PostgreSQL of its
// own (cluster.mjs) that holds the account schema of backend/supabase/migrations (schema.mjs).
// Each table or procedure request is one transaction as the `authenticated` role (`anon` for the
// public key alone) with the verified token's claims set, so that the migrations' policies and
// procedures decide what it reads and changes; nothing here knows whose row is whose.
import { randomUUID } from "node:crypto";
import { createServer } from "node:http";
import pg from "pg";
import { Auth, normalEmail } from "./auth.mjs";
import { Cluster, SUPERUSER } from "./cluster.mjs";
import { folderKeys, ownFolder, removeStaleTemporaries } from "./folder.mjs";
import { importStore } from "./import.mjs";
import {
  Refusal,
  boundStatement,
  errorAnswer,
  ident,
  pgError,
  procedureStatement,
  readCatalog,
  tableStatements,
} from "./rest.mjs";
import { DEFAULT_MIGRATIONS, applySchema } from "./schema.mjs";
import { hashPassword, readToken } from "./secrets.mjs";

/** @typedef {import("node:http").IncomingMessage} IncomingMessage */
/** @typedef {import("node:http").ServerResponse} ServerResponse */
/**
 * @typedef {{ method: string, path: string, query: string, prefer: string | null, accept: string | null,
 *   authorization: string | null, body: unknown }} WireRequest
 * @typedef {[number, unknown]} Answer
 */

export const DEFAULT_PORT = 27421;
/** The desktop program's pages. The headless core's origin (its bridge port) is added by whoever starts both. */
export const DESKTOP_ORIGIN = "quillo://localhost";

/** Bounds of what one request and one account may hand over. */
export const LIMITS = {
  /** bytes of a request body */
  body: 1 << 20,
  /** levels of nesting of a body */
  depth: 32,
  /** bytes of one value (a column's, as JSON) */
  value: 64 << 10,
  /** rows of one account in one table */
  rows: 20_000,
  /** bytes of one account's rows in one table */
  bytes: 16 << 20,
};

const authError = (status, code, msg) => /** @type {Answer} */ ([status, { code: status, error_code: code, msg }]);
/** An answer whose body is JSON text already (as the database made it). */
class Raw {
  /** @param {string} text */
  constructor(text) {
    this.text = text;
  }
}

/** The nesting depth of a parsed JSON value, counted without recursion. */
function depthOf(value) {
  let deepest = 0;
  const stack = [[value, 1]];
  while (stack.length) {
    const [v, d] = /** @type {[unknown, number]} */ (stack.pop());
    if (v === null || typeof v !== "object") continue;
    if (d > deepest) deepest = d;
    for (const child of Object.values(v)) if (child !== null && typeof child === "object") stack.push([child, d + 1]);
  }
  return deepest;
}

export class LocalBackend {
  /**
   * @param {{ folder: string, port?: number, origins?: string[], testHooks?: boolean, fixedCode?: string | null,
   *   accessTokenSeconds?: number, refreshTokenSeconds?: number, codeSeconds?: number,
   *   print?: (line: string) => void, migrations?: string, now?: () => number, fsync?: boolean,
   *   limits?: Partial<typeof LIMITS> }} options
   */
  constructor(options) {
    this.folder = options.folder;
    this.port = options.port ?? DEFAULT_PORT;
    this.origins = new Set([DESKTOP_ORIGIN, ...(options.origins ?? [])]);
    this.testHooks = options.testHooks ?? false;
    this.fixedCode = options.fixedCode ?? null;
    this.migrations = options.migrations ?? DEFAULT_MIGRATIONS;
    this.now = options.now ?? Date.now;
    this.limits = { ...LIMITS, ...(options.limits ?? {}) };
    this.options = options;
    this.print = options.print ?? ((line) => process.stdout.write(`${line}\n`));
    /** Test hooks: what was asked, and the paths answered with a fault instead. */
    /** @type {WireRequest[]} */
    this.requests = [];
    this.failing = new Set();
    this.refusing = new Set();
    this.expired = new Set();
    this.unreachable = new Set();
    this.cluster = null;
    /** @type {pg.Pool | null} */
    this.pool = null;
    /** @type {import("node:http").Server | null} */
    this.server = null;
    this.url = "";
  }

  /** Starts the database (made on the first start), applies what is new, then listens on 127.0.0.1. */
  async start() {
    try {
      await this.open();
      const server = createServer((req, res) => {
        this.serve(req, res).catch(() => {
          if (!res.headersSent) res.writeHead(500, { "content-type": "application/json" });
          res.end(JSON.stringify(pgError("XX000", "the local backend failed")));
        });
      });
      server.on("upgrade", (_req, socket) => socket.end("HTTP/1.1 404 Not Found\r\nConnection: close\r\n\r\n"));
      await new Promise((resolve, reject) => {
        server.once("error", reject);
        server.listen(this.port, "127.0.0.1", () => resolve(undefined));
      });
      this.server = server;
    } catch (err) {
      await this.stop();
      throw err;
    }
    const address = /** @type {import("node:net").AddressInfo} */ (this.server.address());
    this.port = address.port;
    this.url = `http://127.0.0.1:${address.port}`;
    return this;
  }

  async open() {
    ownFolder(this.folder);
    removeStaleTemporaries(this.folder);
    const keys = folderKeys(this.folder);
    this.signingKey = Buffer.from(keys.signing, "base64");
    this.cluster = new Cluster(this.folder, { fsync: this.options.fsync });
    await this.cluster.start();
    this.pool = new pg.Pool({ host: this.cluster.socketFolder, user: SUPERUSER, database: "postgres", max: 10 });
    // A connection the server ends (its stop) is an error of the pool's, not of the program's.
    this.pool.on("error", () => {});
    await applySchema(this.pool, this.migrations);
    this.catalog = await readCatalog(this.pool);
    const imported = await importStore(this.pool, this.folder, keys, this.catalog);
    if (imported)
      this.print(
        `imported store.json: ${imported.accounts} accounts, ${imported.rows} rows, ${imported.connections} Jira connections (the file is kept as store.json.imported)`,
      );
    this.auth = new Auth({
      transaction: (work) => this.transaction(work),
      query: (sql, params) => /** @type {pg.Pool} */ (this.pool).query(sql, params),
      signingKey: this.signingKey,
      now: this.now,
      print: (line) => this.print(line),
      fixedCode: this.fixedCode,
      accessTokenSeconds: this.options.accessTokenSeconds ?? 3600,
      refreshTokenSeconds: this.options.refreshTokenSeconds ?? 30 * 24 * 3600,
      codeSeconds: this.options.codeSeconds ?? 600,
    });
  }

  async stop() {
    if (this.server) {
      const server = this.server;
      this.server = null;
      server.closeAllConnections();
      await new Promise((resolve) => server.close(() => resolve(undefined)));
    }
    if (this.pool) {
      const pool = this.pool;
      this.pool = null;
      await pool.end().catch(() => {});
    }
    await this.cluster?.stop();
  }

  /**
   * Runs `work` in one transaction of a pooled connection of the superuser.
   * @template T @param {(c: pg.PoolClient) => Promise<T>} work @returns {Promise<T>}
   */
  async transaction(work) {
    const c = await /** @type {pg.Pool} */ (this.pool).connect();
    let broken = null;
    try {
      await c.query("begin");
      const result = await work(c);
      await c.query("commit");
      return result;
    } catch (err) {
      await c.query("rollback").catch((e) => (broken = e));
      throw err;
    } finally {
      c.release(broken ?? undefined);
    }
  }

  // ---- the front door: host, origin, body ----

  /** @param {IncomingMessage} req @param {ServerResponse} res */
  async serve(req, res) {
    const origin = req.headers.origin;
    const cors = origin && this.origins.has(origin) ? this.corsHeaders(origin, req) : {};
    // The answer's bytes are made once and go out with their length in one write: headers written
    // before a body of unknown length would send it chunked, in several pieces.
    const send = (/** @type {number} */ status, /** @type {unknown} */ answer) => {
      const headers = { ...cors, vary: "Origin" };
      if (answer === undefined) return void res.writeHead(status, headers).end();
      const bytes = Buffer.from(answer instanceof Raw ? answer.text : JSON.stringify(answer), "utf8");
      res
        .writeHead(status, { ...headers, "content-type": "application/json", "content-length": bytes.length })
        .end(bytes);
    };
    // A name other than this computer's is a page of another site that rebound its name here.
    const host = req.headers.host ?? "";
    if (host !== `127.0.0.1:${this.port}` && host !== `localhost:${this.port}`)
      return send(421, { message: "wrong host" });
    if (origin && !this.origins.has(origin)) return send(403, { message: "origin not allowed" });
    if (req.method === "OPTIONS") return send(204, undefined);

    // A body over the bound is read to its end and dropped, so the kept-alive connection stays usable.
    const chunks = [];
    let size = 0;
    for await (const chunk of req) {
      size += chunk.length;
      if (size <= this.limits.body) chunks.push(chunk);
      else if (size > 64 * this.limits.body) {
        res.setHeader("connection", "close");
        return send(413, pgError("PGRST413", `the request body is larger than ${this.limits.body} bytes`));
      }
    }
    if (size > this.limits.body)
      return send(413, pgError("PGRST413", `the request body is larger than ${this.limits.body} bytes`));
    const raw = Buffer.concat(chunks).toString("utf8");
    const url = new URL(req.url ?? "/", "http://127.0.0.1");
    let body = null;
    let malformed = false;
    if (raw.trim() !== "") {
      try {
        body = JSON.parse(raw);
      } catch {
        malformed = true;
      }
    }
    /** @type {WireRequest} */
    const request = {
      method: req.method ?? "GET",
      path: url.pathname,
      query: url.search.replace(/^\?/, ""),
      prefer: header(req, "prefer"),
      accept: header(req, "accept"),
      authorization: header(req, "authorization"),
      body: malformed ? raw : body,
    };
    if (this.testHooks && url.pathname.startsWith("/_local/")) {
      const [status, answer] = await this.hook(request, url);
      return send(status, answer);
    }
    if (this.testHooks) {
      this.requests.push(request);
      if (this.unreachable.has(request.path)) {
        req.socket.destroy();
        return;
      }
      if (this.failing.has(request.path)) return send(500, pgError("XX000", "the backend failed"));
      if (this.refusing.has(request.path)) return send(403, pgError("42501", "permission denied for table"));
      if (this.expired.has(request.path)) return send(401, pgError("PGRST301", "JWT expired"));
    }
    const onAuth = request.path.startsWith("/auth/v1/");
    if (malformed)
      return onAuth
        ? send(400, authError(400, "bad_json", "Could not parse request body as JSON")[1])
        : send(400, pgError("PGRST102", "Empty or invalid json"));
    if (depthOf(body) > this.limits.depth) {
      const why = `the body is nested more than ${this.limits.depth} levels deep`;
      return onAuth ? send(400, authError(400, "validation_failed", why)[1]) : send(400, pgError("PGRST102", why));
    }
    /** @type {Answer} */
    let answer;
    try {
      answer = await this.route(request, url);
    } catch (err) {
      if (err instanceof Refusal) answer = err.answer;
      else if (err && typeof err === "object" && typeof err.code === "string" && /^[0-9A-Z]{5}$/.test(err.code))
        answer = errorAnswer(err, true);
      else throw err;
    }
    send(answer[0], answer[1]);
  }

  corsHeaders(origin, req) {
    return {
      "access-control-allow-origin": origin,
      "access-control-allow-methods": "GET, POST, PUT, PATCH, DELETE, OPTIONS",
      "access-control-allow-headers":
        header(req, "access-control-request-headers") ??
        "authorization, apikey, content-type, prefer, accept, accept-profile, content-profile, x-client-info",
      "access-control-expose-headers": "content-range, content-profile",
      "access-control-max-age": "600",
    };
  }

  /** @param {WireRequest} request @param {URL} url @returns {Promise<Answer>} */
  async route(request, url) {
    const path = request.path;
    if (path.startsWith("/auth/v1/")) return /** @type {Auth} */ (this.auth).route(request, url);
    if (!path.startsWith("/rest/v1/")) return [404, { message: "not found" }];
    const caller = this.caller(request);
    if ("refused" in caller) return caller.refused;
    if (path.startsWith("/rest/v1/rpc/")) return this.rpc(decodeURIComponent(path.slice(13)), request, caller);
    return this.table(decodeURIComponent(path.slice(9)), request, url, caller);
  }

  /**
   * The verified claims of a table or procedure request (none for the public key alone); a token that
   * is not this backend's or has expired is refused here, one whose session has ended in its transaction.
   * @param {WireRequest} request
   * @returns {{ claims: Record<string, any> | null } | { refused: Answer }}
   */
  caller(request) {
    const bearer = request.authorization?.replace(/^Bearer\s+/i, "") ?? "";
    if (bearer === "" || !bearer.includes(".")) return { claims: null };
    const read = readToken(bearer, this.signingKey, Math.floor(this.now() / 1000));
    if ("refused" in read)
      return { refused: [401, pgError("PGRST301", read.refused === "expired" ? "JWT expired" : "JWT invalid")] };
    return { claims: read.claims };
  }

  /**
   * Runs the statements in one transaction as the caller: `authenticated` with its claims (its
   * session checked in the same transaction), or `anon`. A request reads one account's rows, which
   * its policies find through the owner's index: a plan that reads every account's rows instead
   * (a planner that has seen one account only) is ruled out, so a request costs the same whatever
   * the other accounts hold.
   * @param {{ claims: Record<string, any> | null }} caller
   * @param {(c: pg.PoolClient) => Promise<Answer>} work
   * @returns {Promise<Answer>}
   */
  async asCaller(caller, work) {
    const claims = caller.claims;
    try {
      return await this.transaction(async (c) => {
        if (claims) {
          const r = await c.query(
            `select exists (select 1 from local_backend.sessions s where s.id::text = $2 and s.user_id::text = $3) as live,
                    set_config('request.jwt.claims', $1, true), set_config('role', 'authenticated', true),
                    set_config('enable_seqscan', 'off', true)`,
            [JSON.stringify(claims), String(claims.session_id ?? ""), String(claims.sub)],
          );
          if (!r.rows[0].live) throw new Refusal(401, pgError("PGRST301", "JWT invalid"));
        } else
          await c.query(
            `select set_config('request.jwt.claims', '{"role":"anon"}', true), set_config('role', 'anon', true),
                    set_config('enable_seqscan', 'off', true)`,
          );
        const answer = await work(c);
        // A refusal after the statements (a bound) undoes them.
        if (answer[0] >= 400) throw new Refusal(answer[0], answer[1]);
        return answer;
      });
    } catch (err) {
      if (err instanceof Refusal) return err.answer;
      if (err && typeof err.code === "string" && /^[0-9A-Z]{5}$/.test(err.code))
        return errorAnswer(err, claims !== null);
      throw err;
    }
  }

  // ---- procedures ----

  /** @param {string} name @param {WireRequest} request @returns {Promise<Answer>} */
  async rpc(name, request, caller) {
    if (request.method !== "POST") return [405, pgError("PGRST117", "procedures are called with POST")];
    const { statement, returnsVoid } = procedureStatement(/** @type {any} */ (this.catalog), name, request.body);
    return this.asCaller(caller, async (c) => {
      const r = await c.query(statement.sql, statement.params);
      return returnsVoid ? [204, undefined] : [200, new Raw(r.rows[0].body ?? "null")];
    });
  }

  // ---- tables ----

  /** @param {string} name @param {WireRequest} request @param {URL} url @returns {Promise<Answer>} */
  async table(name, request, url, caller) {
    const body = request.body;
    const oversize = (Array.isArray(body) ? body : [body]).some(
      (row) =>
        row !== null &&
        typeof row === "object" &&
        Object.values(row).some((v) => JSON.stringify(v ?? null).length > this.limits.value),
    );
    if (oversize) return [413, pgError("PGRST413", `a value is larger than ${this.limits.value} bytes`)];
    const plan = tableStatements(
      /** @type {any} */ (this.catalog),
      name,
      request.method,
      url,
      body,
      request.prefer ?? "",
    );
    const single = request.accept?.includes("application/vnd.pgrst.object+json") ?? false;
    return this.asCaller(caller, async (c) => {
      let rows = "[]";
      let n = 0;
      for (const s of plan.statements) {
        const r = await c.query(s.sql, s.params);
        if (plan.represent) {
          n += r.rows[0].n;
          rows = n === r.rows[0].n ? r.rows[0].body : mergeLists(rows, r.rows[0].body);
        }
      }
      if (plan.grows) {
        const bound = boundStatement(name);
        const kept = (await c.query(bound.sql, bound.params)).rows[0];
        if (kept.n > this.limits.rows || Number(kept.bytes) > this.limits.bytes)
          return [
            413,
            pgError(
              "54000",
              `this account's rows of ${name} would be over the bound (${this.limits.rows} rows, ${this.limits.bytes} bytes); nothing was changed`,
            ),
          ];
      }
      const status =
        request.method === "POST" ? 201 : request.method === "GET" || request.method === "HEAD" ? 200 : 204;
      if (!plan.represent) return [status, undefined];
      const ok = status === 204 ? 200 : status;
      if (single) {
        if (n !== 1)
          return [
            406,
            {
              code: "PGRST116",
              details: `The result contains ${n} rows`,
              hint: null,
              message: "JSON object requested, multiple (or no) rows returned",
            },
          ];
        return [ok, JSON.parse(rows)[0]];
      }
      return [ok, request.method === "HEAD" ? undefined : new Raw(rows)];
    });
  }

  // ---- test hooks (in process, and over HTTP with testHooks) ----

  /** A query as the cluster's superuser (tests and hooks only). */
  sql(text, params = []) {
    return /** @type {pg.Pool} */ (this.pool).query(text, params);
  }

  /** A confirmed account with a password, as if it had signed up; answers its id. */
  async addUser(email, password, provider = "email") {
    const hash = await hashPassword(password);
    const id = randomUUID();
    const now = this.now();
    await this.transaction(async (c) => {
      await c.query("insert into auth.users (id, email) values ($1, $2)", [id, normalEmail(email)]);
      await c.query(
        `insert into local_backend.accounts (id, email, password_hash, provider, confirmed_at, created_at)
         values ($1, $2, $3, $4, $5, $5)`,
        [id, normalEmail(email), hash, provider, now],
      );
    });
    return id;
  }

  async accountOf(email) {
    const r = await this.sql("select * from local_backend.accounts where email = $1", [normalEmail(email)]);
    if (!r.rows[0]) throw new Error(`no account ${email}`);
    return r.rows[0];
  }

  /** What a provider's sign-in leaves at the end: a code bound to the PKCE challenge it was given. */
  async issueAuthCode(email, codeChallenge) {
    const a = await this.accountOf(email);
    const code = randomUUID();
    /** @type {Auth} */ (this.auth).authCodes.set(code, { userId: a.id, challenge: codeChallenge });
    return code;
  }

  /** An access and a refresh token of a new session of the user, as a relayed sign-in carries them. */
  async tokensFor(email) {
    const a = await this.accountOf(email);
    const s = await this.transaction((c) => /** @type {Auth} */ (this.auth).newSession(c, a));
    return { access_token: s.access_token, refresh_token: s.refresh_token };
  }

  /** The fixed code every sign-up and recovery sends, when one was asked for. */
  get otp() {
    return this.fixedCode;
  }

  /** Test hooks: the fixed code the next mails send. */
  set otp(code) {
    this.fixedCode = code;
    if (this.auth) this.auth.o.fixedCode = code;
  }

  /** The accounts: id, email, whether confirmed, provider. */
  async accounts() {
    const r = await this.sql(
      "select id, email, confirmed_at is not null as confirmed, provider from local_backend.accounts order by created_at, email",
    );
    return r.rows;
  }

  /** A table's rows, as the database renders them. */
  async rows(table) {
    const t = /** @type {any} */ (this.catalog).tables.get(table);
    if (!t) throw new Error(`no table ${table}`);
    const r = await this.sql(`select coalesce(json_agg(_t), '[]')::text as body from public.${ident(table)} _t`);
    return JSON.parse(r.rows[0].body);
  }

  /** Adds a row as the cluster's superuser (past every policy), as a test's setup does; a null takes the default. */
  async insertRow(table, row) {
    const t = /** @type {any} */ (this.catalog).tables.get(table);
    if (!t) throw new Error(`no table ${table}`);
    const names = Object.keys(row).filter((k) => t.columns.has(k) && row[k] !== null);
    const list = names.map(ident).join(", ");
    const target = `public.${ident(table)}`;
    await this.sql(
      `insert into ${target} (${list}) select ${list} from json_populate_record(null::${target}, $1::json)`,
      [JSON.stringify(row)],
    );
  }

  /** Runs a procedure as the account `uid`, through the same path as a request. */
  async callAs(uid, name, args) {
    const { statement, returnsVoid } = procedureStatement(/** @type {any} */ (this.catalog), name, args);
    return this.transaction(async (c) => {
      await c.query("select set_config('request.jwt.claims', $1, true), set_config('role', 'authenticated', true)", [
        JSON.stringify({ sub: uid, role: "authenticated" }),
      ]);
      const r = await c.query(statement.sql, statement.params);
      return returnsVoid ? undefined : JSON.parse(r.rows[0].body ?? "null");
    });
  }

  /** The stored Jira credentials by user id, opened (each read through the procedure as its account). */
  async credentials() {
    const out = {};
    for (const a of await this.accounts()) {
      const c = await this.callAs(a.id, "get_jira_credentials", { p_user_id: a.id });
      if (c) out[a.id] = c;
    }
    return out;
  }

  /** @param {string} uid @param {{ atlassian_url: string, email: string, token: string }} c */
  async setCredentials(uid, c) {
    await this.callAs(uid, "upsert_jira_credentials", {
      p_user_id: uid,
      p_atlassian_url: c.atlassian_url,
      p_email: c.email,
      p_token: c.token,
    });
  }

  /** What a test reads of the backend: accounts, rows, opened credentials, the requests made. */
  async snapshot() {
    const tables = {};
    for (const name of /** @type {any} */ (this.catalog).tables.keys()) tables[name] = await this.rows(name);
    return {
      otp: this.fixedCode,
      accounts: await this.accounts(),
      tables,
      vault: await this.credentials(),
      requests: this.requests.map((r) => ({ method: r.method, path: r.path, query: r.query })),
    };
  }

  /** @param {WireRequest} request @param {URL} url @returns {Promise<Answer>} */
  async hook(request, url) {
    const b = /** @type {Record<string, any>} */ (
      request.body !== null && typeof request.body === "object" ? request.body : {}
    );
    switch (`${request.method} ${url.pathname}`) {
      case "GET /_local/state":
        return [200, await this.snapshot()];
      case "POST /_local/users":
        return [200, { id: await this.addUser(b.email, b.password, b.provider) }];
      case "POST /_local/rows":
        await this.insertRow(String(b.table), b.row);
        return [204, undefined];
      case "POST /_local/credentials":
        await this.setCredentials(b.user_id, { atlassian_url: b.atlassian_url, email: b.email, token: b.token });
        return [204, undefined];
      case "POST /_local/faults": {
        const set = {
          failing: this.failing,
          refusing: this.refusing,
          expired: this.expired,
          unreachable: this.unreachable,
        }[String(b.kind)];
        if (!set) return [400, { message: "kind: failing, refusing, expired or unreachable" }];
        if (b.on === false) set.delete(b.path);
        else set.add(b.path);
        return [204, undefined];
      }
      case "POST /_local/tokens":
        return [200, await this.tokensFor(b.email)];
      case "DELETE /_local/requests":
        this.requests.length = 0;
        return [204, undefined];
      default:
        return [404, { message: "no such hook" }];
    }
  }
}

/** Two JSON lists' texts as one. */
function mergeLists(a, b) {
  if (a === "[]") return b;
  if (b === "[]") return a;
  return `${a.slice(0, -1)},${b.slice(1)}`;
}

/** @param {IncomingMessage} req @param {string} name */
function header(req, name) {
  const value = req.headers[name];
  return typeof value === "string" ? value : Array.isArray(value) ? value.join(", ") : null;
}
