// @ts-check
// The local account backend: the hosted backend's wire format for what Quillo's front end uses
// (the auth routes, the seven tables with their filters, `Prefer` and single-row reads, the three
// credential procedures), on 127.0.0.1 only, for the pages' own origins only, with its records in
// a folder of the user's (store.mjs). Each table keeps to its user's rows; a procedure called for
// another user is refused.
import { createHash, randomUUID } from "node:crypto";
import { createServer } from "node:http";
import { Store, TABLES } from "./store.mjs";
import {
  digest,
  hashPassword,
  hashPasswordSync,
  newCode,
  newRefreshToken,
  passwordMatches,
  readToken,
  sameDigest,
  signToken,
} from "./secrets.mjs";

/** @typedef {import("./store.mjs").Row} Row */
/** @typedef {import("./store.mjs").Account} Account */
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
const MAX_BODY = 1 << 20;
/** A refresh token used again this soon after its rotation still answers (two windows refresh at once). */
const REUSE_GRACE_S = 10;

/** The column that names each table's owner, and every column the table has. */
const SCHEMA = {
  profiles: { owner: "id", key: ["id"], columns: ["id", "full_name", "phone", "avatar_url", "updated_at"] },
  app_configuration: { owner: "id", key: ["id"], columns: ["id", "share_theme", "theme_payload", "updated_at"] },
  goals: { owner: "id", key: ["id"], columns: ["id", "daily_hours", "working_days", "updated_at"] },
  active_timer: {
    owner: "id",
    key: ["id"],
    columns: ["id", "is_running", "jira_issue_key", "start_time", "updated_at"],
  },
  free_days: { owner: "user_id", key: ["user_id", "day"], columns: ["user_id", "day"] },
  draft_worklogs: {
    owner: "user_id",
    key: ["id"],
    columns: ["id", "user_id", "started_at", "duration_sec", "comment", "created_at", "updated_at"],
  },
  favorite_issues: {
    owner: "user_id",
    key: ["user_id", "issue_key"],
    columns: ["user_id", "issue_key", "issue_id", "summary", "created_at"],
  },
};

const pgError = (code, message) => ({ code, message, details: null, hint: null });
const authError = (status, code, msg) => /** @type {Answer} */ ([status, { code: status, error_code: code, msg }]);
const isObject = (v) => v !== null && typeof v === "object" && !Array.isArray(v);
const text = (v) => typeof v === "string" && v.length > 0 && v.length <= 4096;
const normalEmail = (v) => (typeof v === "string" ? v.trim().toLowerCase() : "");
const EMAIL = /^[^\s@]+@[^\s@]+$/;

class BadRequest extends Error {
  /** @param {Answer} answer */
  constructor(answer) {
    super("bad request");
    this.answer = answer;
  }
}

export class LocalBackend {
  /**
   * @param {{ folder: string, port?: number, origins?: string[], testHooks?: boolean, fixedCode?: string | null,
   *   accessTokenSeconds?: number, refreshTokenSeconds?: number, codeSeconds?: number,
   *   print?: (line: string) => void }} options
   */
  constructor(options) {
    this.store = new Store(options.folder);
    this.port = options.port ?? DEFAULT_PORT;
    this.origins = new Set([DESKTOP_ORIGIN, ...(options.origins ?? [])]);
    this.testHooks = options.testHooks ?? false;
    this.fixedCode = options.fixedCode ?? null;
    this.accessTokenSeconds = options.accessTokenSeconds ?? 3600;
    this.refreshTokenSeconds = options.refreshTokenSeconds ?? 30 * 24 * 3600;
    this.codeSeconds = options.codeSeconds ?? 600;
    this.print = options.print ?? ((line) => process.stdout.write(`${line}\n`));
    /** Test hooks: what was asked, and the paths answered with a fault instead. */
    /** @type {WireRequest[]} */
    this.requests = [];
    this.failing = new Set();
    this.refusing = new Set();
    this.expired = new Set();
    this.unreachable = new Set();
    /** Codes a provider's sign-in would leave, bound to their PKCE challenge (test hooks only). */
    /** @type {Map<string, { userId: string, challenge: string }>} */
    this.authCodes = new Map();
    /** @type {import("node:http").Server | null} */
    this.server = null;
    this.url = "";
  }

  /** Listens on 127.0.0.1; rejects with the reason (EADDRINUSE for a taken port). */
  async start() {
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
    const address = /** @type {import("node:net").AddressInfo} */ (server.address());
    this.port = address.port;
    this.url = `http://127.0.0.1:${address.port}`;
    return this;
  }

  async stop() {
    if (!this.server) return;
    this.server.closeAllConnections();
    await new Promise((resolve) => this.server?.close(() => resolve(undefined)));
    this.server = null;
  }

  // ---- the front door: host, origin, body ----

  /** @param {IncomingMessage} req @param {ServerResponse} res */
  async serve(req, res) {
    const origin = req.headers.origin;
    const cors = origin && this.origins.has(origin) ? this.corsHeaders(origin, req) : {};
    const send = (/** @type {number} */ status, /** @type {unknown} */ answer) => {
      const headers = { ...cors, vary: "Origin" };
      if (answer === undefined) res.writeHead(status, headers).end();
      else res.writeHead(status, { ...headers, "content-type": "application/json" }).end(JSON.stringify(answer));
    };
    // A name other than this computer's is a page of another site that rebound its name here.
    const host = req.headers.host ?? "";
    if (host !== `127.0.0.1:${this.port}` && host !== `localhost:${this.port}`)
      return send(421, { message: "wrong host" });
    if (origin && !this.origins.has(origin)) return send(403, { message: "origin not allowed" });
    if (req.method === "OPTIONS") return send(204, undefined);

    const chunks = [];
    let size = 0;
    for await (const chunk of req) {
      size += chunk.length;
      if (size > MAX_BODY) return send(413, pgError("PGRST413", "the request body is too large"));
      chunks.push(chunk);
    }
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
    if (malformed) {
      return request.path.startsWith("/auth/v1/")
        ? send(400, authError(400, "bad_json", "Could not parse request body as JSON")[1])
        : send(400, pgError("PGRST102", "Empty or invalid json"));
    }
    /** @type {Answer} */
    let answer;
    try {
      answer = await this.route(request, url, req);
    } catch (err) {
      if (err instanceof BadRequest) answer = err.answer;
      else if (err && typeof err === "object" && "code" in err && (err.code === "ENOSPC" || err.code === "EDQUOT"))
        answer = [507, pgError("53100", "the local backend's disk is full; nothing was changed")];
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

  /** @param {WireRequest} request @param {URL} url @param {IncomingMessage} req @returns {Promise<Answer>} */
  async route(request, url, req) {
    const path = request.path;
    if (path.startsWith("/auth/v1/")) return this.auth(request, url, req);
    const caller = this.caller(request, req);
    if ("refused" in caller) return caller.refused;
    if (path.startsWith("/rest/v1/rpc/")) return this.rpc(path.slice("/rest/v1/rpc/".length), request, caller.uid);
    if (path.startsWith("/rest/v1/")) return this.table(path.slice("/rest/v1/".length), request, url, caller.uid);
    return [404, { message: "not found" }];
  }

  /**
   * The signed-in user of a table or procedure request, null for the public key alone; a token that
   * is not this backend's, has expired or whose session has ended is refused.
   * @param {WireRequest} request @param {IncomingMessage} req
   * @returns {{ uid: string | null } | { refused: Answer }}
   */
  caller(request, req) {
    const bearer = request.authorization?.replace(/^Bearer\s+/i, "") ?? "";
    if (bearer === "" || bearer === header(req, "apikey")) return { uid: null };
    const user = this.tokenUser(bearer);
    if ("refused" in user)
      return { refused: [401, pgError("PGRST301", user.refused === "expired" ? "JWT expired" : "JWT invalid")] };
    return { uid: user.account.id };
  }

  /** @returns {{ account: Account, session: string } | { refused: "invalid" | "expired" }} */
  tokenUser(token) {
    const read = readToken(token, this.store.signingKey);
    if ("refused" in read) return read;
    const { sub, session_id } = read.claims;
    const session = this.store.state.sessions.find((s) => s.id === session_id && s.user_id === sub);
    const account = this.store.state.accounts.find((a) => a.id === sub);
    if (!session || !account) return { refused: "invalid" };
    return { account, session: session.id };
  }

  // ---- auth ----

  /** @param {Account} account */
  user(account) {
    return {
      id: account.id,
      aud: "authenticated",
      role: "authenticated",
      email: account.email,
      email_confirmed_at: account.confirmed ? account.created_at : null,
      phone: "",
      app_metadata: { provider: account.provider, providers: [account.provider] },
      user_metadata: account.phone ? { phone: account.phone } : {},
      identities: [],
      created_at: account.created_at,
      updated_at: account.created_at,
    };
  }

  /**
   * A new session (its record, a signed access token and a refresh token) for the account.
   * @param {import("./store.mjs").State} state @param {Account} account @param {string} [sessionId]
   */
  session(state, account, sessionId = randomUUID()) {
    const now = Math.floor(Date.now() / 1000);
    if (!state.sessions.some((s) => s.id === sessionId))
      state.sessions.push({ id: sessionId, user_id: account.id, created_at: new Date().toISOString() });
    const exp = now + this.accessTokenSeconds;
    const access_token = signToken(
      {
        sub: account.id,
        email: account.email,
        aud: "authenticated",
        role: "authenticated",
        session_id: sessionId,
        iat: now,
        exp,
        app_metadata: { provider: account.provider },
        user_metadata: account.phone ? { phone: account.phone } : {},
      },
      this.store.signingKey,
    );
    const refresh_token = newRefreshToken();
    state.refresh_tokens.push({
      hash: digest(refresh_token, this.store.signingKey),
      session_id: sessionId,
      expires_at: now + this.refreshTokenSeconds,
      rotated_at: null,
    });
    return {
      access_token,
      token_type: "bearer",
      expires_in: this.accessTokenSeconds,
      expires_at: exp,
      refresh_token,
      user: this.user(account),
    };
  }

  /** Makes a new code for the address and "mails" it: one line on this program's output. */
  sendCode(state, email, type) {
    const code = this.fixedCode ?? newCode();
    state.codes = state.codes.filter((c) => !(c.email === email && c.type === type));
    state.codes.push({
      email,
      type,
      digest: digest(`${type}:${email}:${code}`, this.store.signingKey),
      expires_at: Date.now() + this.codeSeconds * 1000,
    });
    return () => this.print(`code for ${email}: ${code}`);
  }

  /** @param {WireRequest} request @param {URL} url @param {IncomingMessage} req @returns {Promise<Answer>} */
  async auth(request, url, req) {
    const route = request.path.slice("/auth/v1/".length);
    const body = request.body ?? {};
    const bad = () => authError(400, "validation_failed", "the request body is not what this route takes");
    if (!isObject(body)) return bad();
    const b = /** @type {Record<string, unknown>} */ (body);
    const state = this.store.state;
    const byEmail = (email) => state.accounts.find((a) => a.email === normalEmail(email));
    const bearerUser = () => this.tokenUser(request.authorization?.replace(/^Bearer\s+/i, "") ?? "");

    switch (`${request.method} ${route}`) {
      case "POST signup": {
        const email = normalEmail(b.email);
        if (!EMAIL.test(email) || !text(b.password)) return bad();
        if (String(b.password).length < 6)
          return authError(422, "weak_password", "Password should be at least 6 characters.");
        const existing = byEmail(email);
        if (existing?.confirmed) return authError(422, "user_already_exists", "User already registered");
        const hash = await hashPassword(String(b.password));
        const data = isObject(b.data) ? /** @type {Record<string, unknown>} */ (b.data) : {};
        const phone = typeof data.phone === "string" ? data.phone : null;
        const now = new Date().toISOString();
        let mail = () => {};
        const account = this.store.change((s) => {
          let a = s.accounts.find((x) => x.email === email);
          if (!a) {
            a = {
              id: randomUUID(),
              email,
              password_hash: hash,
              provider: "email",
              confirmed: false,
              phone,
              created_at: now,
            };
            s.accounts.push(a);
          } else Object.assign(a, { password_hash: hash, phone });
          mail = this.sendCode(s, email, "signup");
          return a;
        });
        mail();
        return [200, { ...this.user(account), confirmation_sent_at: now }];
      }
      case "POST resend": {
        const email = normalEmail(b.email);
        if (!EMAIL.test(email) || (b.type !== "signup" && b.type !== "email_change")) return bad();
        const account = byEmail(email);
        if (account && !account.confirmed) {
          let mail = () => {};
          this.store.change((s) => (mail = this.sendCode(s, email, "signup")));
          mail();
        }
        return [200, {}];
      }
      case "POST recover": {
        const email = normalEmail(b.email);
        if (!EMAIL.test(email)) return bad();
        const account = byEmail(email);
        if (account?.confirmed) {
          let mail = () => {};
          this.store.change((s) => (mail = this.sendCode(s, email, "recovery")));
          mail();
        }
        return [200, {}];
      }
      case "POST verify": {
        const email = normalEmail(b.email);
        const type = b.type === "email" ? "signup" : b.type;
        if (!EMAIL.test(email) || typeof b.token !== "string" || (type !== "signup" && type !== "recovery"))
          return bad();
        const wanted = digest(`${type}:${email}:${b.token.trim()}`, this.store.signingKey);
        const code = state.codes.find((c) => c.email === email && c.type === type);
        const account = byEmail(email);
        if (!code || !account || code.expires_at <= Date.now() || !sameDigest(code.digest, wanted))
          return authError(403, "otp_expired", "Token has expired or is invalid");
        return [
          200,
          this.store.change((s) => {
            s.codes = s.codes.filter((c) => c !== code && c.expires_at > Date.now());
            const a = /** @type {Account} */ (s.accounts.find((x) => x.id === account.id));
            a.confirmed = true;
            return this.session(s, a);
          }),
        ];
      }
      case "POST token": {
        const grant = url.searchParams.get("grant_type");
        if (grant === "password") {
          const account = byEmail(b.email);
          const matches = await passwordMatches(String(b.password ?? ""), account?.password_hash ?? null);
          if (!account || !matches) return authError(400, "invalid_credentials", "Invalid login credentials");
          if (!account.confirmed) return authError(400, "email_not_confirmed", "Email not confirmed");
          return [200, this.store.change((s) => this.session(s, account))];
        }
        if (grant === "refresh_token") return this.refresh(b.refresh_token);
        if (grant === "pkce") {
          const issued = typeof b.auth_code === "string" ? this.authCodes.get(b.auth_code) : undefined;
          const challenge = createHash("sha256")
            .update(String(b.code_verifier ?? ""))
            .digest("base64url");
          const account = state.accounts.find((a) => a.id === issued?.userId);
          if (!issued || !account || issued.challenge !== challenge)
            return authError(400, "bad_code_verifier", "code challenge does not match previously saved code verifier");
          this.authCodes.delete(String(b.auth_code));
          return [200, this.store.change((s) => this.session(s, account))];
        }
        return authError(400, "unsupported_grant_type", "unsupported grant type");
      }
      case "GET user": {
        const found = bearerUser();
        if ("refused" in found) return authError(403, "bad_jwt", "invalid JWT: unable to parse or verify signature");
        return [200, this.user(found.account)];
      }
      case "PUT user": {
        const found = bearerUser();
        if ("refused" in found) return authError(403, "bad_jwt", "invalid JWT: unable to parse or verify signature");
        if (b.password !== undefined) {
          if (!text(b.password)) return bad();
          if (String(b.password).length < 6)
            return authError(422, "weak_password", "Password should be at least 6 characters.");
          const hash = await hashPassword(String(b.password));
          this.store.change((s) => {
            const a = /** @type {Account} */ (s.accounts.find((x) => x.id === found.account.id));
            a.password_hash = hash;
          });
        }
        return [200, this.user(found.account)];
      }
      case "POST logout": {
        const found = bearerUser();
        if ("refused" in found) return [204, undefined];
        const scope = url.searchParams.get("scope") ?? "global";
        this.store.change((s) => {
          const ended = new Set(
            s.sessions
              .filter((x) => (scope === "global" ? x.user_id === found.account.id : x.id === found.session))
              .map((x) => x.id),
          );
          s.sessions = s.sessions.filter((x) => !ended.has(x.id));
          s.refresh_tokens = s.refresh_tokens.filter((t) => !ended.has(t.session_id));
        });
        return [204, undefined];
      }
      default:
        return authError(404, "not_found", `no route ${route}`);
    }
  }

  /** A refresh token is used once: it answers a new pair and is then spent (briefly reusable, see above). */
  refresh(token) {
    if (typeof token !== "string" || token === "")
      return authError(400, "validation_failed", "refresh_token is missing");
    const now = Math.floor(Date.now() / 1000);
    const hash = digest(token, this.store.signingKey);
    const state = this.store.state;
    const found = state.refresh_tokens.find((t) => sameDigest(t.hash, hash));
    const session = state.sessions.find((s) => s.id === found?.session_id);
    const account = state.accounts.find((a) => a.id === session?.user_id);
    const spent = found?.rotated_at != null && now - found.rotated_at > REUSE_GRACE_S;
    if (!found || !session || !account || found.expires_at <= now || spent)
      return authError(400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found");
    return /** @type {Answer} */ ([
      200,
      this.store.change((s) => {
        const t = s.refresh_tokens.find((x) => x.hash === found.hash);
        if (t && t.rotated_at == null) t.rotated_at = now;
        s.refresh_tokens = s.refresh_tokens.filter(
          (x) => x.expires_at > now && (x.rotated_at == null || now - x.rotated_at <= REUSE_GRACE_S),
        );
        return this.session(s, account, session.id);
      }),
    ]);
  }

  // ---- procedures ----

  /** @param {string} name @param {WireRequest} request @param {string | null} uid @returns {Answer} */
  rpc(name, request, uid) {
    const known = ["get_jira_credentials", "upsert_jira_credentials", "delete_jira_credentials"];
    if (request.method !== "POST") return [405, pgError("PGRST117", "procedures are called with POST")];
    if (!known.includes(name))
      return [404, pgError("PGRST202", `Could not find the function public.${name} in the schema cache`)];
    const args = request.body ?? {};
    if (!isObject(args)) return [400, pgError("PGRST102", "the arguments must be a JSON object")];
    const a = /** @type {Record<string, unknown>} */ (args);
    if (!uid || a.p_user_id !== uid) return [403, pgError("42501", "permission denied: credentials of another user")];
    if (name === "get_jira_credentials") {
      const sealed = this.store.state.vault[uid];
      if (!sealed) return [200, null];
      const token = this.store.unseal(sealed.token_sealed);
      return [200, token === null ? null : { atlassian_url: sealed.atlassian_url, email: sealed.email, token }];
    }
    if (name === "upsert_jira_credentials") {
      if (![a.p_atlassian_url, a.p_email, a.p_token].every((v) => typeof v === "string"))
        return [400, pgError("22023", "p_atlassian_url, p_email and p_token must be texts")];
      this.store.change((s) => {
        s.vault[uid] = {
          atlassian_url: String(a.p_atlassian_url),
          email: String(a.p_email),
          token_sealed: this.store.seal(String(a.p_token)),
        };
      });
      return [204, undefined];
    }
    this.store.change((s) => void delete s.vault[uid]);
    return [204, undefined];
  }

  // ---- tables ----

  /**
   * @param {string} name @param {WireRequest} request @param {URL} url @param {string | null} uid
   * @returns {Answer}
   */
  table(name, request, url, uid) {
    const schema = /** @type {Record<string, typeof SCHEMA.goals>} */ (SCHEMA)[name];
    if (!schema) return [404, pgError("42P01", `relation "public.${name}" does not exist`)];
    const filters = readFilters(url, schema.columns);
    const represent = request.prefer?.includes("return=representation") ?? false;
    const own = (/** @type {Row} */ row) => uid !== null && row[schema.owner] === uid;
    const refuse = /** @type {Answer} */ ([
      403,
      pgError("42501", `new row violates row-level security policy for table "${name}"`),
    ]);
    const select = (rows) => this.answer(project(rows, url.searchParams.get("select")), request, represent);
    const checkColumns = (/** @type {Row} */ row) => {
      for (const column of Object.keys(row))
        if (!schema.columns.includes(column))
          throw new BadRequest([
            400,
            pgError("PGRST204", `Could not find the '${column}' column of '${name}' in the schema cache`),
          ]);
    };

    switch (request.method) {
      case "GET":
      case "HEAD": {
        let found = this.store.state.tables[name].filter((r) => own(r) && filters(r));
        found = ordered(found, url.searchParams.get("order"));
        const limit = Number(url.searchParams.get("limit") ?? NaN);
        if (Number.isInteger(limit) && limit >= 0) found = found.slice(0, limit);
        return this.answer(project(found, url.searchParams.get("select")), request, true, 200);
      }
      case "POST": {
        const body = request.body;
        const incoming = /** @type {Row[]} */ (Array.isArray(body) ? body : [body]);
        if (incoming.length === 0 || !incoming.every(isObject))
          return [400, pgError("PGRST102", "the body must be a JSON object or a list of them")];
        incoming.forEach(checkColumns);
        if (incoming.some((r) => uid === null || r[schema.owner] !== uid)) return refuse;
        const merge = request.prefer?.includes("resolution=merge-duplicates") ?? false;
        const ignore = request.prefer?.includes("resolution=ignore-duplicates") ?? false;
        const conflict = (url.searchParams.get("on_conflict") ?? schema.key.join(",")).split(",");
        if (!conflict.every((c) => schema.columns.includes(c)))
          return [400, pgError("42P10", "there is no unique constraint matching the ON CONFLICT columns")];
        const written = this.store.change((s) => {
          const rows = s.tables[name];
          const out = [];
          for (const r of incoming) {
            const twin = rows.find((x) => own(x) && conflict.every((c) => r[c] !== undefined && x[c] === r[c]));
            if (twin && ignore) continue;
            if (twin && merge) {
              Object.assign(twin, r);
              out.push(twin);
              continue;
            }
            if (twin)
              throw new BadRequest([
                409,
                pgError("23505", `duplicate key value violates unique constraint "${name}_pkey"`),
              ]);
            /** @type {Row} */
            const row = Object.fromEntries(schema.columns.map((c) => [c, null]));
            if (name === "draft_worklogs") row.id = s.next_row_id++;
            if (name === "draft_worklogs" || name === "favorite_issues") row.created_at = new Date().toISOString();
            Object.assign(row, r);
            rows.push(row);
            out.push(row);
          }
          return out;
        });
        return represent ? select(written) : [201, undefined];
      }
      case "PATCH": {
        const patch = request.body;
        if (!isObject(patch)) return [400, pgError("PGRST102", "the body must be a JSON object")];
        const p = /** @type {Row} */ (patch);
        checkColumns(p);
        if (schema.owner in p && p[schema.owner] !== uid) return refuse;
        const hit = this.store.change((s) => {
          const rows = s.tables[name].filter((r) => own(r) && filters(r));
          for (const r of rows) Object.assign(r, p);
          return rows;
        });
        return represent ? select(hit) : [204, undefined];
      }
      case "DELETE": {
        const hit = this.store.change((s) => {
          const rows = s.tables[name].filter((r) => own(r) && filters(r));
          s.tables[name] = s.tables[name].filter((r) => !rows.includes(r));
          return rows;
        });
        return represent ? select(hit) : [204, undefined];
      }
      default:
        return [405, pgError("PGRST117", `${request.method} is not taken here`)];
    }
  }

  /** The rows as a list, or as one object when the client asked for a single row. @returns {Answer} */
  answer(rows, request, represent, status = request.method === "POST" ? 201 : 200) {
    if (!represent) return [status, undefined];
    if (request.accept?.includes("application/vnd.pgrst.object+json")) {
      if (rows.length !== 1)
        return [
          406,
          {
            code: "PGRST116",
            details: `The result contains ${rows.length} rows`,
            hint: null,
            message: "JSON object requested, multiple (or no) rows returned",
          },
        ];
      return [status, rows[0]];
    }
    return [status, rows];
  }

  // ---- test hooks (only with testHooks) ----

  /** A confirmed account with a password, as if it had signed up; answers its id. */
  addUser(email, password, provider = "email") {
    const hash = hashPasswordSync(password);
    return this.store.change((s) => {
      const id = randomUUID();
      s.accounts.push({
        id,
        email: normalEmail(email),
        password_hash: hash,
        provider,
        confirmed: true,
        phone: null,
        created_at: new Date().toISOString(),
      });
      return id;
    });
  }

  /** What a provider's sign-in leaves at the end: a code bound to the PKCE challenge it was given. */
  issueAuthCode(email, codeChallenge) {
    const account = this.store.state.accounts.find((a) => a.email === normalEmail(email));
    if (!account) throw new Error(`no account ${email}`);
    const code = randomUUID();
    this.authCodes.set(code, { userId: account.id, challenge: codeChallenge });
    return code;
  }

  /** An access and a refresh token of a new session of the user, as a relayed sign-in carries them. */
  tokensFor(email) {
    const account = this.store.state.accounts.find((a) => a.email === normalEmail(email));
    if (!account) throw new Error(`no account ${email}`);
    const s = this.store.change((state) => this.session(state, account));
    return { access_token: s.access_token, refresh_token: s.refresh_token };
  }

  /** The fixed code every sign-up and recovery sends, when one was asked for. */
  get otp() {
    return this.fixedCode;
  }

  get accounts() {
    return this.store.state.accounts;
  }

  /** The stored Jira credentials by user id, opened (get) and sealed (set), as a map reads. */
  get vault() {
    return {
      get: (/** @type {string} */ uid) => this.credentials()[uid],
      set: (/** @type {string} */ uid, credentials) => this.setCredentials(uid, credentials),
    };
  }

  /** The table's rows (the records' own list: a test may add rows to it). */
  rows(table) {
    return this.store.state.tables[table];
  }

  /** The stored Jira credentials by user id, opened. */
  credentials() {
    return Object.fromEntries(
      Object.entries(this.store.state.vault).map(([uid, v]) => [
        uid,
        { atlassian_url: v.atlassian_url, email: v.email, token: this.store.unseal(v.token_sealed) },
      ]),
    );
  }

  /** @param {string} uid @param {{ atlassian_url: string, email: string, token: string }} credentials */
  setCredentials(uid, credentials) {
    this.store.change((s) => {
      s.vault[uid] = {
        atlassian_url: credentials.atlassian_url,
        email: credentials.email,
        token_sealed: this.store.seal(credentials.token),
      };
    });
  }

  /** What a test reads of the backend: accounts, rows, opened credentials, the requests made. */
  snapshot() {
    return {
      otp: this.fixedCode,
      accounts: this.store.state.accounts.map((a) => ({
        id: a.id,
        email: a.email,
        confirmed: a.confirmed,
        provider: a.provider,
      })),
      tables: this.store.state.tables,
      vault: this.credentials(),
      requests: this.requests.map((r) => ({ method: r.method, path: r.path, query: r.query })),
    };
  }

  /** @param {WireRequest} request @param {URL} url @returns {Promise<Answer>} */
  async hook(request, url) {
    const b = /** @type {Record<string, any>} */ (isObject(request.body) ? request.body : {});
    switch (`${request.method} ${url.pathname}`) {
      case "GET /_local/state":
        return [200, this.snapshot()];
      case "POST /_local/users":
        return [200, { id: this.addUser(b.email, b.password, b.provider) }];
      case "POST /_local/rows":
        this.store.change((s) => void s.tables[b.table].push(b.row));
        return [204, undefined];
      case "POST /_local/credentials":
        this.setCredentials(b.user_id, { atlassian_url: b.atlassian_url, email: b.email, token: b.token });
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
        return [200, this.tokensFor(b.email)];
      case "DELETE /_local/requests":
        this.requests.length = 0;
        return [204, undefined];
      default:
        return [404, { message: "no such hook" }];
    }
  }
}

/** @param {IncomingMessage} req @param {string} name */
function header(req, name) {
  const value = req.headers[name];
  return typeof value === "string" ? value : Array.isArray(value) ? value.join(", ") : null;
}

/** The query's column filters (eq, neq, is, in, gt, gte, lt, lte) as one row test. */
function readFilters(url, columns) {
  const reserved = new Set(["select", "order", "limit", "offset", "on_conflict", "columns"]);
  const tests = [];
  for (const [column, expression] of url.searchParams.entries()) {
    if (reserved.has(column)) continue;
    if (!columns.includes(column)) throw new BadRequest([400, pgError("42703", `column ${column} does not exist`)]);
    const dot = expression.indexOf(".");
    const op = expression.slice(0, dot);
    const value = expression.slice(dot + 1);
    const cellOf = (row) => (row[column] === null || row[column] === undefined ? "null" : String(row[column]));
    const compare = (row) => {
      const cell = row[column];
      const n = Number(value);
      return typeof cell === "number" && !Number.isNaN(n) ? cell - n : String(cell ?? "").localeCompare(value);
    };
    const byOp = {
      eq: (row) => cellOf(row) === value,
      neq: (row) => cellOf(row) !== value,
      is: (row) => cellOf(row) === value,
      in: (row) =>
        value
          .replace(/^\(|\)$/g, "")
          .split(",")
          .includes(cellOf(row)),
      gt: (row) => compare(row) > 0,
      gte: (row) => compare(row) >= 0,
      lt: (row) => compare(row) < 0,
      lte: (row) => compare(row) <= 0,
    }[op];
    if (!byOp) throw new BadRequest([400, pgError("PGRST100", `the filter ${op} is not taken here`)]);
    tests.push(byOp);
  }
  return (/** @type {Row} */ row) => tests.every((t) => t(row));
}

/** Sorts by "col.asc,col2.desc" (nulls last), as the query's `order` says. */
function ordered(rows, order) {
  if (!order) return rows;
  const keys = order.split(",").map((part) => {
    const [column, direction] = part.split(".");
    return { column, sign: direction === "desc" ? -1 : 1 };
  });
  return [...rows].sort((a, b) => {
    for (const { column, sign } of keys) {
      const x = a[column];
      const y = b[column];
      if (x === y) continue;
      if (x === null || x === undefined) return 1;
      if (y === null || y === undefined) return -1;
      return (x < y ? -1 : 1) * sign;
    }
    return 0;
  });
}

/** The named columns of each row ("*" or none: all). */
function project(rows, select) {
  if (!select || select.trim() === "*") return rows;
  const columns = select.split(",").map((c) => c.trim());
  return rows.map((r) => Object.fromEntries(columns.filter((c) => c in r).map((c) => [c, r[c]])));
}

export { TABLES };
