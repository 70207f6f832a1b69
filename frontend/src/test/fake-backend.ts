// A stand-in for the hosted account backend on loopback: the REST tables (query-string filters,
// `Prefer` headers, single-row reads), the three credential procedures and the auth endpoints the
// front end calls, speaking the wire format the client library uses. Every table keeps to its
// user's rows; a procedure called for another user is refused. Realtime is not served here: its
// channels are faked where the client hands them out.
//
// Its accounts behave as the local account backend's (the wire cases bind the two): a sign-up of
// an address that has an account answers as a new one and mails nothing; a second sign-up or a
// resend of a waiting address keeps its password and its codes and adds one; a refresh token
// reused within its grace answers the same pair, and after it ends its session; logout ends the
// sessions its `scope` names.
import { createHash, randomUUID } from "node:crypto";
import { createServer, type IncomingMessage, type Server, type ServerResponse } from "node:http";
import type { AddressInfo } from "node:net";
import type { SessionStorage } from "../api/session-store";

type Row = Record<string, unknown>;

/** Session storage in memory, for a client that talks to the fake. */
export const memoryStorage = (): SessionStorage => {
  const m = new Map<string, string>();
  return {
    getItem: async (k) => m.get(k) ?? null,
    setItem: async (k, v) => void m.set(k, v),
    removeItem: async (k) => void m.delete(k),
  };
};

export interface WireRequest {
  method: string;
  path: string;
  /** The raw query string, without "?". */
  query: string;
  prefer: string | null;
  accept: string | null;
  authorization: string | null;
  body: unknown;
}

interface Account {
  id: string;
  email: string;
  password: string;
  provider: string;
  confirmed: boolean;
  phone?: string;
}

/** The column that names each table's owner. */
const OWNER: Record<string, string> = {
  profiles: "id",
  app_configuration: "id",
  goals: "id",
  active_timer: "id",
  free_days: "user_id",
  draft_worklogs: "user_id",
  favorite_issues: "user_id",
};

const b64url = (value: string | Buffer) => Buffer.from(value).toString("base64url");

/** A refresh token used again this soon (ms) after its use answers the same pair. */
const REUSE_GRACE_MS = 10_000;
/** How long an e-mailed code stays valid (ms). */
const CODE_MS = 10 * 60_000;

interface RefreshToken {
  session: string;
  /** When it was exchanged, and for what pair. */
  used: { at: number; pair: object } | null;
}

export class FakeBackend {
  readonly requests: WireRequest[] = [];
  readonly tables = new Map<string, Row[]>(Object.keys(OWNER).map((t) => [t, []]));
  readonly vault = new Map<string, { atlassian_url: string; email: string; token: string }>();
  /** The e-mailed one-time code every sign-up, resend and recovery sends (each adds it to the live ones). */
  otp = "123456";
  /** The backend's clock (ms), for codes and refresh tokens. */
  now: () => number = () => Date.now();
  /** Set to make every request wait (ms) before it is answered. */
  delayMs = 0;
  /** Request paths answered with a server error, once each time they are named. */
  readonly failing = new Set<string>();
  /** Request paths whose connection is cut without an answer, as when the network is gone. */
  readonly unreachable = new Set<string>();
  /** Request paths refused for good (403, as the row policies refuse a write). */
  readonly refusing = new Set<string>();
  /** Request paths answered as for a session that has expired (401). */
  readonly expired = new Set<string>();
  /** Rows a table's own checks refuse (400), as a constraint of the real backend would. */
  refuseRow: ((table: string, row: Row) => boolean) | null = null;
  private readonly accounts: Account[] = [];
  /** Live sessions: id to account id. */
  private readonly sessions = new Map<string, string>();
  /** Access tokens: the session each belongs to. */
  private readonly tokens = new Map<string, string>();
  private readonly refreshTokens = new Map<string, RefreshToken>();
  /** Live e-mailed codes by `type:email`. */
  private readonly codes = new Map<string, { code: string; expiresAt: number }[]>();
  private readonly authCodes = new Map<string, { userId: string; challenge: string }>();
  private server: Server | null = null;
  private nextId = 1;
  url = "";

  async start(): Promise<this> {
    this.server = createServer((req, res) => void this.serve(req, res));
    // The client shares this process's event loop. With the server's idle time-out (5 s), a busy
    // loop could run that time-out after the client had sent a request on the idle connection
    // and before the server read it: the connection closed with the request unread, and the
    // client's fetch failed with ECONNRESET as if the network were gone. The client alone
    // closes idle connections here.
    this.server.keepAliveTimeout = 0;
    await new Promise<void>((resolve) => this.server!.listen(0, "127.0.0.1", resolve));
    this.url = `http://127.0.0.1:${(this.server.address() as AddressInfo).port}`;
    return this;
  }

  async stop(): Promise<void> {
    this.server?.closeAllConnections();
    await new Promise<void>((resolve) => this.server?.close(() => resolve()) ?? resolve());
  }

  addUser(email: string, password: string, provider = "email"): string {
    const id = randomUUID();
    this.accounts.push({ id, email, password, provider, confirmed: true });
    return id;
  }

  /** What a provider's sign-in leaves at the end: a code bound to the PKCE challenge it was given. */
  issueAuthCode(email: string, codeChallenge: string): string {
    const account = this.accounts.find((a) => a.email === email);
    if (!account) throw new Error(`no account ${email}`);
    const code = randomUUID();
    this.authCodes.set(code, { userId: account.id, challenge: codeChallenge });
    return code;
  }

  /** An access token and refresh token for the user, as a relayed sign-in would carry them. */
  tokensFor(email: string): { access_token: string; refresh_token: string } {
    const s = this.session(this.accounts.find((a) => a.email === email)!);
    return { access_token: s.access_token, refresh_token: s.refresh_token };
  }

  /** Makes the backend take a token it never issued as the user's, as a token whose claims lie would be. */
  acceptToken(token: string, email: string): void {
    const session = randomUUID();
    this.sessions.set(session, this.accounts.find((a) => a.email === email)!.id);
    this.tokens.set(token, session);
  }

  rows(table: string): Row[] {
    return this.tables.get(table)!;
  }

  requestsTo(path: string): WireRequest[] {
    return this.requests.filter((r) => r.path === path);
  }

  // ---- serving ----

  private async serve(req: IncomingMessage, res: ServerResponse): Promise<void> {
    const chunks: Buffer[] = [];
    for await (const chunk of req) chunks.push(chunk as Buffer);
    const text = Buffer.concat(chunks).toString("utf8");
    const url = new URL(req.url ?? "/", "http://127.0.0.1");
    let body: unknown = null;
    if (text) {
      try {
        body = JSON.parse(text);
      } catch {
        body = text;
      }
    }
    const request: WireRequest = {
      method: req.method ?? "GET",
      path: url.pathname,
      query: url.search.replace(/^\?/, ""),
      prefer: (req.headers["prefer"] as string | undefined) ?? null,
      accept: (req.headers["accept"] as string | undefined) ?? null,
      authorization: (req.headers["authorization"] as string | undefined) ?? null,
      body,
    };
    this.requests.push(request);
    if (this.unreachable.has(request.path)) {
      req.socket.destroy();
      return;
    }
    if (this.delayMs) await new Promise((r) => setTimeout(r, this.delayMs));
    const [status, answer] = this.failing.has(request.path)
      ? [500, { code: "XX000", message: "the backend failed", details: null, hint: null }]
      : this.refusing.has(request.path)
        ? [403, { code: "42501", message: "permission denied for table", details: null, hint: null }]
        : this.expired.has(request.path)
          ? [401, { code: "PGRST301", message: "JWT expired", details: null, hint: null }]
          : this.route(request, url);
    if (answer === undefined) {
      res.writeHead(status).end();
      return;
    }
    res.writeHead(status, { "content-type": "application/json" }).end(JSON.stringify(answer));
  }

  /** The session of the request's access token, while it is live. */
  private callerSession(request: WireRequest): string | null {
    const token = request.authorization?.replace(/^Bearer /, "") ?? "";
    const session = this.tokens.get(token);
    return session !== undefined && this.sessions.has(session) ? session : null;
  }

  private caller(request: WireRequest): string | null {
    const session = this.callerSession(request);
    return session === null ? null : this.sessions.get(session)!;
  }

  private route(request: WireRequest, url: URL): [number, unknown] {
    const path = request.path;
    if (path.startsWith("/auth/v1/")) return this.auth(request, url);
    if (path.startsWith("/rest/v1/rpc/")) return this.rpc(path.slice("/rest/v1/rpc/".length), request);
    if (path.startsWith("/rest/v1/")) return this.table(path.slice("/rest/v1/".length), request, url);
    return [404, { message: "not found" }];
  }

  // ---- auth ----

  /** A new pair of a session (a new session unless one is named). */
  private session(account: Account, session: string = randomUUID()) {
    this.sessions.set(session, account.id);
    const exp = Math.floor(this.now() / 1000) + 3600;
    const claims = { sub: account.id, email: account.email, exp, aud: "authenticated", role: "authenticated" };
    const access_token = `${b64url(JSON.stringify({ alg: "HS256", typ: "JWT" }))}.${b64url(JSON.stringify(claims))}.${b64url(randomUUID())}`;
    const refresh_token = randomUUID();
    this.tokens.set(access_token, session);
    this.refreshTokens.set(refresh_token, { session, used: null });
    return {
      access_token,
      token_type: "bearer",
      expires_in: 3600,
      expires_at: exp,
      refresh_token,
      user: this.user(account),
    };
  }

  private user(account: Account) {
    return {
      id: account.id,
      aud: "authenticated",
      role: "authenticated",
      email: account.email,
      app_metadata: { provider: account.provider },
      user_metadata: account.phone ? { phone: account.phone } : {},
      created_at: "2026-01-01T00:00:00.000Z",
    };
  }

  private authError(status: number, code: string, msg: string): [number, unknown] {
    return [status, { code: status, error_code: code, msg }];
  }

  private auth(request: WireRequest, url: URL): [number, unknown] {
    const body = (request.body ?? {}) as Record<string, string>;
    const route = request.path.slice("/auth/v1/".length);
    const byId = (id: string | undefined) => this.accounts.find((a) => a.id === id);
    switch (`${request.method} ${route}`) {
      case "POST token": {
        const grant = url.searchParams.get("grant_type");
        if (grant === "password") {
          const a = this.accounts.find((x) => x.email === body.email && x.password === body.password);
          if (!a) return this.authError(400, "invalid_credentials", "Invalid login credentials");
          return [200, this.session(a)];
        }
        if (grant === "refresh_token") {
          const found = this.refreshTokens.get(body.refresh_token);
          const a = found && byId(this.sessions.get(found.session));
          if (!found || !a) return this.authError(400, "refresh_token_not_found", "Invalid Refresh Token");
          if (!found.used) {
            found.used = { at: this.now(), pair: this.session(a, found.session) };
            return [200, found.used.pair];
          }
          if (this.now() - found.used.at <= REUSE_GRACE_MS) return [200, found.used.pair];
          // Used again later: whoever holds it is not the session's owner, or both are.
          this.sessions.delete(found.session);
          return this.authError(400, "refresh_token_already_used", "Invalid Refresh Token: Already Used");
        }
        if (grant === "pkce") {
          const issued = this.authCodes.get(body.auth_code);
          const challenge = b64url(
            createHash("sha256")
              .update(body.code_verifier ?? "")
              .digest(),
          );
          if (!issued || issued.challenge !== challenge)
            return this.authError(
              400,
              "bad_code_verifier",
              "code challenge does not match previously saved code verifier",
            );
          this.authCodes.delete(body.auth_code);
          return [200, this.session(byId(issued.userId)!)];
        }
        return this.authError(400, "unsupported_grant_type", "unsupported grant type");
      }
      case "GET user": {
        const a = byId(this.caller(request) ?? undefined);
        if (!a) return this.authError(403, "bad_jwt", "invalid JWT: unable to parse or verify signature");
        return [200, this.user(a)];
      }
      case "POST logout": {
        const session = this.callerSession(request);
        if (session === null) return [204, undefined];
        const user = this.sessions.get(session);
        const scope = url.searchParams.get("scope") ?? "global";
        const ends: Record<string, (id: string) => boolean> = {
          global: () => true,
          local: (id) => id === session,
          others: (id) => id !== session,
        };
        if (!ends[scope]) return this.authError(400, "validation_failed", "unknown scope");
        for (const [id, owner] of [...this.sessions]) if (owner === user && ends[scope](id)) this.sessions.delete(id);
        return [204, undefined];
      }
      case "POST signup": {
        const known = this.accounts.find((a) => a.email === body.email);
        const data = (request.body as { data?: { phone?: string } }).data ?? {};
        // A known address keeps its account; the answer is a new account's either way.
        const shown: Account = {
          id: randomUUID(),
          email: body.email,
          password: "",
          provider: "email",
          confirmed: false,
        };
        if (!known) this.accounts.push({ ...shown, password: body.password, phone: data.phone });
        if (!known?.confirmed) this.mail(body.email, "signup");
        return [200, { ...this.user(shown), confirmation_sent_at: new Date(this.now()).toISOString() }];
      }
      case "POST verify": {
        const a = this.accounts.find((x) => x.email === body.email);
        const key = `${body.type === "email" ? "signup" : body.type}:${body.email}`;
        const live = (this.codes.get(key) ?? []).filter((c) => c.expiresAt > this.now());
        if (!a || !live.some((c) => c.code === String(body.token).trim()))
          return this.authError(403, "otp_expired", "Token has expired or is invalid");
        this.codes.delete(key);
        a.confirmed = true;
        return [200, this.session(a)];
      }
      case "POST recover": {
        if (this.accounts.some((a) => a.email === body.email && a.confirmed)) this.mail(body.email, "recovery");
        return [200, {}];
      }
      case "POST resend": {
        if (this.accounts.some((a) => a.email === body.email && !a.confirmed)) this.mail(body.email, "signup");
        return [200, {}];
      }
      default:
        return this.authError(404, "not_found", `no route ${route}`);
    }
  }

  /** Adds the code `otp` to the address's live ones, as a mail with it would. */
  private mail(email: string, type: "signup" | "recovery"): void {
    const key = `${type}:${email}`;
    this.codes.set(key, [...(this.codes.get(key) ?? []), { code: this.otp, expiresAt: this.now() + CODE_MS }]);
  }

  // ---- procedures ----

  private rpc(name: string, request: WireRequest): [number, unknown] {
    const uid = this.caller(request);
    const args = (request.body ?? {}) as Record<string, string>;
    if (!uid || args.p_user_id !== uid)
      return [
        403,
        { code: "42501", message: "permission denied: credentials of another user", details: null, hint: null },
      ];
    switch (name) {
      case "get_jira_credentials":
        return [200, this.vault.get(uid) ?? null];
      case "upsert_jira_credentials":
        this.vault.set(uid, { atlassian_url: args.p_atlassian_url, email: args.p_email, token: args.p_token });
        return [204, undefined];
      case "delete_jira_credentials":
        this.vault.delete(uid);
        return [204, undefined];
      default:
        return [
          404,
          { code: "PGRST202", message: `Could not find the function public.${name}`, details: null, hint: null },
        ];
    }
  }

  // ---- tables ----

  private filters(url: URL): [string, string][] {
    const reserved = new Set(["select", "order", "limit", "offset", "on_conflict", "columns"]);
    return [...url.searchParams.entries()].filter(([k]) => !reserved.has(k));
  }

  private matches(row: Row, filters: [string, string][]): boolean {
    return filters.every(([column, expr]) => {
      const dot = expr.indexOf(".");
      const op = expr.slice(0, dot);
      const value = expr.slice(dot + 1);
      const cell = row[column] === null || row[column] === undefined ? "null" : String(row[column]);
      if (op === "eq") return cell === value;
      if (op === "neq") return cell !== value;
      if (op === "is") return cell === value;
      if (op === "in")
        return value
          .replace(/^\(|\)$/g, "")
          .split(",")
          .includes(cell);
      throw new Error(`the fake does not know the filter ${op}`);
    });
  }

  private answerRows(rows: Row[], request: WireRequest, status: number): [number, unknown] {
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

  private table(name: string, request: WireRequest, url: URL): [number, unknown] {
    const rows = this.tables.get(name);
    if (!rows)
      return [404, { code: "42P01", message: `relation "public.${name}" does not exist`, details: null, hint: null }];
    const owner = OWNER[name];
    const uid = this.caller(request);
    const own = (row: Row) => uid !== null && row[owner] === uid;
    const filters = this.filters(url);
    const represent = request.prefer?.includes("return=representation") ?? false;
    const refuse: [number, unknown] = [
      403,
      {
        code: "42501",
        message: `new row violates row-level security policy for table "${name}"`,
        details: null,
        hint: null,
      },
    ];

    switch (request.method) {
      case "GET": {
        let found = rows.filter((r) => own(r) && this.matches(r, filters));
        const order = url.searchParams.get("order");
        if (order) {
          const [column, direction] = order.split(".");
          found = [...found].sort((a, b) => {
            const x = String(a[column] ?? "");
            const y = String(b[column] ?? "");
            return (x < y ? -1 : x > y ? 1 : 0) * (direction === "desc" ? -1 : 1);
          });
        }
        return this.answerRows(found, request, 200);
      }
      case "POST": {
        const incoming = (Array.isArray(request.body) ? request.body : [request.body]) as Row[];
        if (incoming.some((r) => uid === null || r[owner] !== uid)) return refuse;
        if (incoming.some((r) => this.refuseRow?.(name, r)))
          return [
            400,
            { code: "23514", message: `new row for relation "${name}" violates a check`, details: null, hint: null },
          ];
        const upsert = request.prefer?.includes("resolution=merge-duplicates") ?? false;
        const conflict = (url.searchParams.get("on_conflict") ?? "id").split(",");
        const written: Row[] = [];
        for (const r of incoming) {
          const twin = upsert ? rows.find((x) => conflict.every((c) => x[c] === r[c])) : undefined;
          if (twin) {
            Object.assign(twin, r);
            written.push(twin);
          } else {
            const row: Row = { ...r };
            if (name === "draft_worklogs") row.id ??= this.nextId++;
            if (name === "draft_worklogs" || name === "favorite_issues") row.created_at ??= new Date().toISOString();
            rows.push(row);
            written.push(row);
          }
        }
        return represent ? this.answerRows(written, request, 201) : [201, undefined];
      }
      case "PATCH": {
        const patch = request.body as Row;
        if (owner in patch && patch[owner] !== uid) return refuse;
        const hit = rows.filter((r) => own(r) && this.matches(r, filters));
        for (const r of hit) Object.assign(r, patch);
        return represent ? this.answerRows(hit, request, 200) : [204, undefined];
      }
      case "DELETE": {
        const hit = rows.filter((r) => own(r) && this.matches(r, filters));
        this.tables.set(
          name,
          rows.filter((r) => !hit.includes(r)),
        );
        return represent ? this.answerRows(hit, request, 200) : [204, undefined];
      }
      default:
        return [405, { message: "method not allowed" }];
    }
  }
}
