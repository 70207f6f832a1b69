// Accounts, codes and tokens of the local backend, in virtual time (an injected clock): codes
// guessed, resent and expired; a second sign-up of a waiting address; what a sign-up tells;
// refresh tokens reused within and after the grace, or expired; logout's scopes; passwords' salts.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { bearer, localBackend, post, send, signUp } from "./helpers.mjs";

/** A clock a test moves by hand. */
function clock(start = Date.parse("2026-03-02T09:00:00Z")) {
  const c = { t: start, now: () => c.t, pass: (seconds) => void (c.t += seconds * 1000) };
  return c;
}

/** A backend whose codes are random and printed into `lines`, on a hand-moved clock. */
async function mailingBackend(options = {}) {
  const lines = [];
  const time = clock();
  const b = await localBackend({ fixedCode: null, print: (l) => lines.push(l), now: time.now, ...options });
  const codeOf = (email) => lines.filter((l) => l.startsWith(`code for ${email}: `)).map((l) => l.slice(-6));
  return { b, lines, time, codeOf };
}
const verify = (b, email, token, type = "signup") => post(b.url, "/auth/v1/verify", { email, token, type });
const signIn = (b, email, password) => post(b.url, "/auth/v1/token?grant_type=password", { email, password });
const refresh = (b, token) => post(b.url, "/auth/v1/token?grant_type=refresh_token", { refresh_token: token });
const wrongOf = (code, n) => String((Number(code) + 1 + n) % 1_000_000).padStart(6, "0");

describe("codes", () => {
  it("a code is spent after five wrong tries, and tries after the third failure wait ever longer", async () => {
    const { b, time, codeOf } = await mailingBackend();
    const email = "guess@example.test";
    await post(b.url, "/auth/v1/signup", { email, password: "guessed password" });
    const [code] = codeOf(email);
    const answers = [];
    for (let n = 0; n < 5; n++) {
      let r = await verify(b, email, wrongOf(code, n));
      if (r.status === 429) {
        answers.push(429);
        time.pass(2 ** (n - 3));
        r = await verify(b, email, wrongOf(code, n));
      }
      answers.push(r.status);
    }
    // The fourth and fifth tries had to wait (1 s, then 2 s) before they were even compared.
    assert.deepEqual(answers, [403, 403, 403, 429, 403, 429, 403]);
    time.pass(60);
    const right = await verify(b, email, code);
    assert.equal(right.status, 403, "the right code is spent after five wrong ones");
    // A new code (a resend) confirms, and resets the count.
    assert.equal((await post(b.url, "/auth/v1/resend", { email, type: "signup" })).status, 200);
    assert.equal((await verify(b, email, codeOf(email).at(-1))).status, 429, "the address still waits");
    time.pass(8);
    assert.equal((await verify(b, email, codeOf(email).at(-1))).status, 200);
  });

  it("a code expires; a used code is spent; a code with spaces around it is taken", async () => {
    const { b, time, codeOf } = await mailingBackend();
    const email = "late@example.test";
    await post(b.url, "/auth/v1/signup", { email, password: "late password" });
    time.pass(601);
    assert.equal((await verify(b, email, codeOf(email)[0])).status, 403);
    await post(b.url, "/auth/v1/resend", { email, type: "signup" });
    const fresh = codeOf(email)[1];
    assert.equal((await verify(b, email, ` ${fresh} `)).status, 200);
    assert.equal((await verify(b, email, fresh)).status, 403);
  });

  it("a second sign-up or a resend of a waiting address changes neither its password nor its code", async () => {
    const { b, time, codeOf } = await mailingBackend();
    const email = "owner@example.test";
    await post(b.url, "/auth/v1/signup", { email, password: "the owner's password" });
    const ownersCode = codeOf(email)[0];
    time.pass(61);
    const second = await post(b.url, "/auth/v1/signup", { email, password: "another program's" });
    assert.equal(second.status, 200);
    time.pass(61);
    assert.equal((await post(b.url, "/auth/v1/resend", { email, type: "signup" })).status, 200);
    assert.equal(codeOf(email).length, 3, "each asked-for code is mailed to the address");
    // A resend sooner than a minute after the last mail is refused as the platform refuses it.
    const soon = await post(b.url, "/auth/v1/resend", { email, type: "signup" });
    assert.equal(soon.status, 429);
    assert.equal(soon.body.error_code, "over_email_send_rate_limit");
    assert.equal((await verify(b, email, ownersCode)).status, 200, "the owner's first code still confirms");
    assert.equal((await signIn(b, email, "another program's")).status, 400);
    assert.equal((await signIn(b, email, "the owner's password")).status, 200);
  });

  it("a sign-up answers alike whether or not the address has an account, and mails a known one nothing", async () => {
    const { b, codeOf } = await mailingBackend();
    await post(b.url, "/auth/v1/signup", { email: "known@example.test", password: "known password" });
    assert.equal((await verify(b, "known@example.test", codeOf("known@example.test")[0])).status, 200);
    const known = await post(b.url, "/auth/v1/signup", { email: "known@example.test", password: "other password" });
    const unknown = await post(b.url, "/auth/v1/signup", { email: "unknown@example.test", password: "other password" });
    assert.equal(known.status, unknown.status);
    assert.deepEqual(Object.keys(known.body).sort(), Object.keys(unknown.body).sort());
    for (const r of [known, unknown]) {
      assert.equal(r.body.email_confirmed_at, null);
      assert.deepEqual(r.body.identities, []);
    }
    assert.equal(codeOf("known@example.test").length, 1, "the known address got no second mail");
    assert.equal((await signIn(b, "known@example.test", "known password")).status, 200);
    // Recovery of an unknown address is answered as a known one's.
    assert.equal((await post(b.url, "/auth/v1/recover", { email: "nobody@example.test" })).status, 200);
    assert.equal(codeOf("nobody@example.test").length, 0);
  });

  it("recovery mails a code that lets the account set a new password", async () => {
    const { b, codeOf } = await mailingBackend();
    const email = "r@example.test";
    await post(b.url, "/auth/v1/signup", { email, password: "first password" });
    assert.equal((await signIn(b, email, "first password")).body.error_code, "email_not_confirmed");
    await verify(b, email, codeOf(email)[0]);
    assert.equal((await post(b.url, "/auth/v1/recover", { email })).status, 200);
    const recovery = await verify(b, email, codeOf(email)[1], "recovery");
    assert.equal(recovery.status, 200);
    const put = await send(
      b.url,
      "PUT",
      "/auth/v1/user",
      { password: "second password" },
      bearer(recovery.body.access_token),
    );
    assert.equal(put.status, 200);
    assert.equal((await signIn(b, email, "first password")).status, 400);
    assert.equal((await signIn(b, email, "second password")).status, 200);
  });
});

describe("tokens", () => {
  it("a refresh token reused within the grace answers the same pair; reused after it, it ends the session", async () => {
    const time = clock();
    const b = await localBackend({ now: time.now });
    const s = await signUp(b.url, "twice@example.test");
    const first = await refresh(b, s.refresh_token);
    time.pass(5);
    const again = await refresh(b, s.refresh_token);
    assert.equal(first.status, 200);
    assert.equal(again.status, 200);
    assert.equal(again.body.refresh_token, first.body.refresh_token);
    assert.equal(again.body.access_token, first.body.access_token);
    const rows = (t) => send(b.url, "GET", "/rest/v1/goals?select=*", undefined, bearer(t));
    assert.equal((await rows(first.body.access_token)).status, 200);
    time.pass(11);
    const late = await refresh(b, s.refresh_token);
    assert.equal(late.status, 400);
    assert.equal(late.body.error_code, "refresh_token_already_used");
    assert.equal((await rows(first.body.access_token)).status, 401, "the session's access token is refused");
    assert.equal((await refresh(b, first.body.refresh_token)).status, 400, "and its newest refresh token");
  });

  it("an expired refresh token is refused", async () => {
    const time = clock();
    const b = await localBackend({ now: time.now, refreshTokenSeconds: 60 });
    const s = await signUp(b.url, "expiring@example.test");
    time.pass(61);
    const r = await refresh(b, s.refresh_token);
    assert.equal(r.status, 400);
    assert.equal(r.body.error_code, "refresh_token_not_found");
  });

  it("a tampered or expired access token is refused", async () => {
    const time = clock();
    const b = await localBackend({ now: time.now, accessTokenSeconds: 60 });
    const s = await signUp(b.url, "tok@example.test");
    const get = (token, path = "/rest/v1/goals?select=*") => send(b.url, "GET", path, undefined, bearer(token));
    assert.equal((await get(s.access_token)).status, 200);
    const [head, body, mac] = s.access_token.split(".");
    const claims = JSON.parse(Buffer.from(body, "base64url").toString());
    const forged = `${head}.${Buffer.from(JSON.stringify({ ...claims, exp: claims.exp + 3600 })).toString("base64url")}.${mac}`;
    const flipped = `${head}.${body}.${mac.slice(0, -2)}${mac.endsWith("AA") ? "BB" : "AA"}`;
    for (const token of [forged, flipped, `${head}.${body}.`, "not.a.token"]) {
      assert.equal((await get(token)).status, 401, token);
      assert.equal((await get(token, "/auth/v1/user")).status, 403, token);
    }
    time.pass(61);
    const late = await get(s.access_token);
    assert.equal(late.status, 401);
    assert.equal(late.body.message, "JWT expired");
  });

  it("logout ends the sessions its scope names: global all, local this one, others all but this one", async () => {
    const b = await localBackend();
    await signUp(b.url, "scope@example.test", "scope password");
    const cases = [
      ["global", [false, false, false]],
      ["local", [false, true, true]],
      ["others", [true, false, false]],
    ];
    for (const [scope, live] of cases) {
      const sessions = [];
      for (let i = 0; i < 3; i++) sessions.push((await signIn(b, "scope@example.test", "scope password")).body);
      const out = await post(b.url, `/auth/v1/logout?scope=${scope}`, {}, bearer(sessions[0].access_token));
      assert.equal(out.status, 204);
      const seen = [];
      for (const s of sessions)
        seen.push(
          (await send(b.url, "GET", "/rest/v1/goals?select=*", undefined, bearer(s.access_token))).status === 200,
        );
      assert.deepEqual(seen, live, scope);
      for (const s of sessions) await post(b.url, "/auth/v1/logout?scope=local", {}, bearer(s.access_token));
    }
  });

  it("each password has its own salt, and no password, code or token is stored in the clear", async () => {
    const b = await localBackend();
    const a = await signUp(b.url, "salt-a@example.test", "the same password");
    await signUp(b.url, "salt-b@example.test", "the same password");
    const hashes = (await b.sql("select password_hash from local_backend.accounts order by email")).rows.map(
      (r) => r.password_hash,
    );
    assert.equal(hashes.length, 2);
    assert.notEqual(hashes[0], hashes[1]);
    assert.notEqual(hashes[0].split("$")[4], hashes[1].split("$")[4], "the salts differ");
    const everything = JSON.stringify(
      (await b.sql("select * from local_backend.accounts a full join local_backend.refresh_tokens t on false")).rows,
    );
    for (const secret of ["the same password", a.refresh_token, a.access_token])
      assert.ok(!everything.includes(secret));
  });
});
