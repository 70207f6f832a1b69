// @ts-check
// The auth routes (/auth/v1/...) over the backend's own records in its database (accounts.sql):
// sign-up with an e-mailed code, resend, recovery, code verification, password and refresh grants,
// the signed-in user, logout. Every change is one transaction, so what was answered is stored.
//
// - A second sign-up or a resend of an address waiting for its code changes nothing of the
//   account: it mails one more code, and the earlier ones stay valid until they expire.
// - A sign-up answers alike whether or not the address has an account (a confirmed one is mailed
//   nothing). Mails to one address are at most one a minute.
// - Each wrong code counts against the address: every live code of it is spent at its fifth
//   wrong try, and from the third failure on each try must wait longer (up to five minutes).
// - A refresh token is spent by its use. Used again within the grace (two windows refreshing at
//   once) it answers the same new pair; used again after it, it ends its whole session.
import { createHash, createHmac, randomUUID } from "node:crypto";
import {
  digest,
  hashPassword,
  newCode,
  newRefreshToken,
  passwordMatches,
  readToken,
  sameDigest,
  signToken,
} from "./secrets.mjs";

/** @typedef {[number, unknown]} Answer */

const authError = (status, code, msg) => /** @type {Answer} */ ([status, { code: status, error_code: code, msg }]);
const isObject = (v) => v !== null && typeof v === "object" && !Array.isArray(v);
const text = (v) => typeof v === "string" && v.length > 0 && v.length <= 4096;
export const normalEmail = (v) => (typeof v === "string" ? v.trim().toLowerCase() : "");
const EMAIL = /^[^\s@]+@[^\s@]+$/;

/** A refresh token used again this soon after its use still answers (two windows refresh at once). */
export const REUSE_GRACE_S = 10;
/** Wrong tries of one address that spend its codes. */
export const CODE_TRIES = 5;
/** Failures after which each try of an address waits, doubling from one second up to this. */
const SLOW_AFTER = 3;
const SLOWEST_S = 300;
/** A failure this old no longer slows anything. */
const FAILURES_FORGOTTEN_S = 3600;
const MAIL_EVERY_S = 60;
const LIVE_CODES = 5;

export class Auth {
  /**
   * @param {{ transaction: <T>(work: (c: any) => Promise<T>) => Promise<T>, query: (sql: string, params?: unknown[]) => Promise<any>,
   *   signingKey: Buffer, now: () => number, print: (line: string) => void, fixedCode: string | null,
   *   accessTokenSeconds: number, refreshTokenSeconds: number, codeSeconds: number }} options
   */
  constructor(options) {
    this.o = options;
    /** Codes a provider's sign-in would leave, bound to their PKCE challenge (test hooks only). */
    /** @type {Map<string, { userId: string, challenge: string }>} */
    this.authCodes = new Map();
  }

  get nowS() {
    return Math.floor(this.o.now() / 1000);
  }

  /** The account's record as the wire format shows a user. */
  user(a) {
    const iso = (ms) => (ms == null ? null : new Date(Number(ms)).toISOString());
    return {
      id: a.id,
      aud: "authenticated",
      role: "authenticated",
      email: a.email,
      email_confirmed_at: iso(a.confirmed_at),
      phone: "",
      app_metadata: { provider: a.provider, providers: [a.provider] },
      user_metadata: a.phone ? { phone: a.phone } : {},
      identities: [],
      created_at: iso(a.created_at),
      updated_at: iso(a.created_at),
    };
  }

  /** The access token of a session, issued at `iat` (the same inputs give the same token). */
  accessToken(a, sessionId, iat) {
    return signToken(
      {
        sub: a.id,
        email: a.email,
        aud: "authenticated",
        role: "authenticated",
        session_id: sessionId,
        iat,
        exp: iat + this.o.accessTokenSeconds,
        app_metadata: { provider: a.provider },
        user_metadata: a.phone ? { phone: a.phone } : {},
      },
      this.o.signingKey,
    );
  }

  pair(a, sessionId, refreshToken, iat) {
    return {
      access_token: this.accessToken(a, sessionId, iat),
      token_type: "bearer",
      expires_in: this.o.accessTokenSeconds,
      expires_at: iat + this.o.accessTokenSeconds,
      refresh_token: refreshToken,
      user: this.user(a),
    };
  }

  /** The refresh token a used one was exchanged for: found again from the used one alone. */
  successor(token) {
    return createHmac("sha256", this.o.signingKey).update(`successor:${token}`).digest("base64url");
  }

  async storeRefresh(c, sessionId, token, iat) {
    await c.query(
      "insert into local_backend.refresh_tokens (digest, session_id, issued_at, expires_at) values ($1, $2, $3, $4)",
      [digest(token, this.o.signingKey), sessionId, iat, iat + this.o.refreshTokenSeconds],
    );
  }

  /** A new session of the account, in the transaction `c`. */
  async newSession(c, a) {
    const id = randomUUID();
    await c.query("insert into local_backend.sessions (id, user_id, created_at) values ($1, $2, $3)", [
      id,
      a.id,
      this.o.now(),
    ]);
    const token = newRefreshToken();
    const iat = this.nowS;
    await this.storeRefresh(c, id, token, iat);
    return this.pair(a, id, token, iat);
  }

  async account(c, email) {
    const r = await c.query("select * from local_backend.accounts where email = $1", [email]);
    return r.rows[0] ?? null;
  }

  /**
   * The address's limits row, locked for this transaction (made when missing).
   * @returns {Promise<{ last_mail_at: number | null, failures: number, last_failure_at: number | null }>}
   */
  async limits(c, email, type) {
    await c.query("insert into local_backend.address_limits (email, type) values ($1, $2) on conflict do nothing", [
      email,
      type,
    ]);
    const r = await c.query("select * from local_backend.address_limits where email = $1 and type = $2 for update", [
      email,
      type,
    ]);
    const row = r.rows[0];
    return {
      last_mail_at: row.last_mail_at == null ? null : Number(row.last_mail_at),
      failures: row.failures,
      last_failure_at: row.last_failure_at == null ? null : Number(row.last_failure_at),
    };
  }

  /** Limits of addresses nobody mailed or tried for an hour are forgotten. */
  async forgetOldLimits(c) {
    await c.query(
      `delete from local_backend.address_limits where coalesce(last_mail_at, 0) < $1 and coalesce(last_failure_at, 0) < $1`,
      [this.o.now() - FAILURES_FORGOTTEN_S * 1000],
    );
  }

  /** Whether a mail to the address now would come too soon after the last one. */
  tooSoon(limits) {
    return limits.last_mail_at != null && this.o.now() - limits.last_mail_at < MAIL_EVERY_S * 1000;
  }

  /** Adds a code for the address (the older live ones stay) and answers what mails it. */
  async addCode(c, email, type) {
    const code = this.o.fixedCode ?? newCode();
    const now = this.o.now();
    await c.query("delete from local_backend.codes where email = $1 and type = $2 and expires_at <= $3", [
      email,
      type,
      now,
    ]);
    await c.query("insert into local_backend.codes (email, type, digest, expires_at) values ($1, $2, $3, $4)", [
      email,
      type,
      digest(`${type}:${email}:${code}`, this.o.signingKey),
      now + this.o.codeSeconds * 1000,
    ]);
    // Only the newest few stay live: the bound on what one address can be guessed against.
    await c.query(
      `delete from local_backend.codes where email = $1 and type = $2 and id not in
         (select id from local_backend.codes where email = $1 and type = $2 order by id desc limit ${LIVE_CODES})`,
      [email, type],
    );
    await c.query("update local_backend.address_limits set last_mail_at = $3 where email = $1 and type = $2", [
      email,
      type,
      now,
    ]);
    return () => this.o.print(`code for ${email}: ${code}`);
  }

  /** The claims of a token this backend signed whose session is live. */
  async tokenAccount(token) {
    const read = readToken(token, this.o.signingKey, this.nowS);
    if ("refused" in read) return read;
    const { sub, session_id } = read.claims;
    const r = await this.o
      .query(
        `select a.* from local_backend.sessions s join local_backend.accounts a on a.id = s.user_id
        where s.id = $1 and s.user_id = $2`,
        [typeof session_id === "string" ? session_id : null, sub],
      )
      .catch((err) => {
        if (err.code === "22P02") return { rows: [] };
        throw err;
      });
    if (r.rows.length === 0) return { refused: /** @type {"invalid"} */ ("invalid") };
    return { account: r.rows[0], session: /** @type {string} */ (session_id), claims: read.claims };
  }

  /**
   * @param {{ method: string, path: string, body: unknown, authorization: string | null }} request @param {URL} url
   * @returns {Promise<Answer>}
   */
  async route(request, url) {
    const route = request.path.slice("/auth/v1/".length);
    const body = request.body ?? {};
    const bad = () => authError(400, "validation_failed", "the request body is not what this route takes");
    if (!isObject(body)) return bad();
    const b = /** @type {Record<string, unknown>} */ (body);
    const bearer = () => this.tokenAccount(request.authorization?.replace(/^Bearer\s+/i, "") ?? "");
    switch (`${request.method} ${route}`) {
      case "POST signup":
        return this.signUp(b);
      case "POST resend": {
        const email = normalEmail(b.email);
        if (!EMAIL.test(email) || (b.type !== "signup" && b.type !== "email_change")) return bad();
        return this.mail(email, "signup", (a) => a && a.confirmed_at == null);
      }
      case "POST recover": {
        const email = normalEmail(b.email);
        if (!EMAIL.test(email)) return bad();
        return this.mail(email, "recovery", (a) => a && a.confirmed_at != null);
      }
      case "POST verify":
        return this.verify(b);
      case "POST token": {
        const grant = url.searchParams.get("grant_type");
        if (grant === "password") return this.passwordGrant(b);
        if (grant === "refresh_token") return this.refresh(b.refresh_token);
        if (grant === "pkce") return this.pkceGrant(b);
        return authError(400, "unsupported_grant_type", "unsupported grant type");
      }
      case "GET user": {
        const found = await bearer();
        if ("refused" in found) return authError(403, "bad_jwt", "invalid JWT: unable to parse or verify signature");
        return [200, this.user(found.account)];
      }
      case "PUT user": {
        const found = await bearer();
        if ("refused" in found) return authError(403, "bad_jwt", "invalid JWT: unable to parse or verify signature");
        if (b.password !== undefined) {
          if (!text(b.password)) return bad();
          if (String(b.password).length < 6)
            return authError(422, "weak_password", "Password should be at least 6 characters.");
          const hash = await hashPassword(String(b.password));
          await this.o.query("update local_backend.accounts set password_hash = $2 where id = $1", [
            found.account.id,
            hash,
          ]);
        }
        return [200, this.user(found.account)];
      }
      case "POST logout": {
        const found = await bearer();
        if ("refused" in found) return [204, undefined];
        const scope = url.searchParams.get("scope") ?? "global";
        const where = {
          global: "user_id = $1 and $2::uuid is not null",
          local: "user_id = $1 and id = $2",
          others: "user_id = $1 and id <> $2",
        }[scope];
        if (!where) return bad();
        await this.o.query(`delete from local_backend.sessions where ${where}`, [found.account.id, found.session]);
        return [204, undefined];
      }
      default:
        return authError(404, "not_found", `no route ${route}`);
    }
  }

  async signUp(b) {
    const email = normalEmail(b.email);
    if (!EMAIL.test(email) || !text(b.password)) return authError(400, "validation_failed", "an e-mail and a password");
    if (String(b.password).length < 6)
      return authError(422, "weak_password", "Password should be at least 6 characters.");
    // Hashed whatever the address, so that the answer's time tells nothing either.
    const hash = await hashPassword(String(b.password));
    const data = isObject(b.data) ? /** @type {Record<string, unknown>} */ (b.data) : {};
    const phone = typeof data.phone === "string" ? data.phone.slice(0, 64) : null;
    const now = this.o.now();
    let mail = () => {};
    const shown = await this.o.transaction(async (c) => {
      const limits = await this.limits(c, email, "signup");
      let a = await this.account(c, email);
      if (!a) {
        const id = randomUUID();
        await c.query("insert into auth.users (id, email) values ($1, $2)", [id, email]);
        const r = await c.query(
          `insert into local_backend.accounts (id, email, password_hash, provider, phone, created_at)
           values ($1, $2, $3, 'email', $4, $5) returning *`,
          [id, email, hash, phone, now],
        );
        a = r.rows[0];
        mail = await this.addCode(c, email, "signup");
        return a;
      }
      // A waiting account keeps its password and its codes; it gets one more code at most once a minute.
      if (a.confirmed_at == null && !this.tooSoon(limits)) mail = await this.addCode(c, email, "signup");
      return { id: randomUUID(), email, provider: "email", phone: null, confirmed_at: null, created_at: now };
    });
    mail();
    return /** @type {Answer} */ ([200, { ...this.user(shown), confirmation_sent_at: new Date(now).toISOString() }]);
  }

  /** Resend and recovery: a code when `wanted(account)`, and the same answer for every address. */
  async mail(email, type, wanted) {
    let mail = () => {};
    const soon = await this.o.transaction(async (c) => {
      const limits = await this.limits(c, email, type);
      if (this.tooSoon(limits)) return Math.ceil((limits.last_mail_at + MAIL_EVERY_S * 1000 - this.o.now()) / 1000);
      const a = await this.account(c, email);
      if (wanted(a)) mail = await this.addCode(c, email, type);
      else
        await c.query("update local_backend.address_limits set last_mail_at = $3 where email = $1 and type = $2", [
          email,
          type,
          this.o.now(),
        ]);
      await this.forgetOldLimits(c);
      return 0;
    });
    if (soon > 0)
      return authError(
        429,
        "over_email_send_rate_limit",
        `For security purposes, you can only request this after ${soon} seconds.`,
      );
    mail();
    return /** @type {Answer} */ ([200, {}]);
  }

  async verify(b) {
    const email = normalEmail(b.email);
    const type = b.type === "email" ? "signup" : b.type;
    if (!EMAIL.test(email) || typeof b.token !== "string" || (type !== "signup" && type !== "recovery"))
      return authError(400, "validation_failed", "an e-mail, a code and its type");
    const wanted = digest(`${type}:${email}:${b.token.trim()}`, this.o.signingKey);
    const now = this.o.now();
    return this.o.transaction(async (c) => {
      const limits = await this.limits(c, email, type);
      const recent = limits.last_failure_at != null && now - limits.last_failure_at < FAILURES_FORGOTTEN_S * 1000;
      const failures = recent ? limits.failures : 0;
      if (failures >= SLOW_AFTER) {
        const wait = Math.min(2 ** (failures - SLOW_AFTER), SLOWEST_S) * 1000;
        if (now - /** @type {number} */ (limits.last_failure_at) < wait)
          return authError(429, "over_request_rate_limit", "Request rate limit reached");
      }
      const codes = await c.query(
        "select id, digest from local_backend.codes where email = $1 and type = $2 and expires_at > $3",
        [email, type, now],
      );
      const a = await this.account(c, email);
      const match = codes.rows.find((row) => sameDigest(row.digest, wanted));
      if (!match || !a) {
        await c.query(
          "update local_backend.address_limits set failures = $3, last_failure_at = $4 where email = $1 and type = $2",
          [email, type, failures + 1, now],
        );
        await c.query("update local_backend.codes set tries = tries + 1 where email = $1 and type = $2", [email, type]);
        await c.query("delete from local_backend.codes where email = $1 and type = $2 and tries >= $3", [
          email,
          type,
          CODE_TRIES,
        ]);
        await this.forgetOldLimits(c);
        return authError(403, "otp_expired", "Token has expired or is invalid");
      }
      await c.query("delete from local_backend.codes where email = $1 and type = $2", [email, type]);
      await c.query(
        "update local_backend.address_limits set failures = 0, last_failure_at = null where email = $1 and type = $2",
        [email, type],
      );
      if (a.confirmed_at == null) {
        await c.query("update local_backend.accounts set confirmed_at = $2 where id = $1", [a.id, now]);
        a.confirmed_at = now;
      }
      return /** @type {Answer} */ ([200, await this.newSession(c, a)]);
    });
  }

  async passwordGrant(b) {
    const a = await this.account({ query: this.o.query }, normalEmail(b.email));
    const matches = await passwordMatches(String(b.password ?? ""), a?.password_hash ?? null);
    if (!a || !matches) return authError(400, "invalid_credentials", "Invalid login credentials");
    if (a.confirmed_at == null) return authError(400, "email_not_confirmed", "Email not confirmed");
    return /** @type {Answer} */ ([200, await this.o.transaction((c) => this.newSession(c, a))]);
  }

  async pkceGrant(b) {
    const issued = typeof b.auth_code === "string" ? this.authCodes.get(b.auth_code) : undefined;
    const challenge = createHash("sha256")
      .update(String(b.code_verifier ?? ""))
      .digest("base64url");
    const r = issued ? await this.o.query("select * from local_backend.accounts where id = $1", [issued.userId]) : null;
    const a = r?.rows[0];
    if (!issued || !a || issued.challenge !== challenge)
      return authError(400, "bad_code_verifier", "code challenge does not match previously saved code verifier");
    this.authCodes.delete(String(b.auth_code));
    return /** @type {Answer} */ ([200, await this.o.transaction((c) => this.newSession(c, a))]);
  }

  /** @returns {Promise<Answer>} */
  async refresh(token) {
    if (typeof token !== "string" || token === "")
      return authError(400, "validation_failed", "refresh_token is missing");
    const notFound = authError(400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found");
    const now = this.nowS;
    return this.o.transaction(async (c) => {
      const r = await c.query(
        `select t.*, a.id as account_id from local_backend.refresh_tokens t
           join local_backend.sessions s on s.id = t.session_id
           join local_backend.accounts a on a.id = s.user_id
          where t.digest = $1 for update of t`,
        [digest(token, this.o.signingKey)],
      );
      const found = r.rows[0];
      if (!found || Number(found.expires_at) <= now) return notFound;
      const a = (await c.query("select * from local_backend.accounts where id = $1", [found.account_id])).rows[0];
      const next = this.successor(token);
      if (found.rotated_at == null) {
        await c.query("update local_backend.refresh_tokens set rotated_at = $2 where digest = $1", [found.digest, now]);
        await this.storeRefresh(c, found.session_id, next, now);
        return /** @type {Answer} */ ([200, this.pair(a, found.session_id, next, now)]);
      }
      if (now - Number(found.rotated_at) <= REUSE_GRACE_S) {
        const kept = await c.query("select issued_at from local_backend.refresh_tokens where digest = $1", [
          digest(next, this.o.signingKey),
        ]);
        if (kept.rows.length === 0) return notFound;
        return /** @type {Answer} */ ([200, this.pair(a, found.session_id, next, Number(kept.rows[0].issued_at))]);
      }
      // A spent token used again later: whoever holds it is not the session's owner, or both are.
      await c.query("delete from local_backend.sessions where id = $1", [found.session_id]);
      return authError(400, "refresh_token_already_used", "Invalid Refresh Token: Already Used");
    });
  }
}
