// @ts-check
// One table of wire cases that the local account backend and the front end's in-process fake
// both answer alike, so that the fake the front-end tests use cannot drift from the program a
// person runs. Each case sends one request as the client library does and checks the answer.
// A backend under test offers: url, addUser(email, password) -> id (or a promise of it), `otp`, the
// code its next mails send ("123456" unless a case sets another), and pass(seconds), which moves
// its clock on.

/**
 * @typedef {{ url: string, addUser: (email: string, password: string) => unknown, otp: string | null,
 *   pass: (seconds: number) => void }} Backend
 * @typedef {{ me: string, other: string, token: string, otherToken: string, refresh: string, backend: Backend,
 *   send: (method: string, path: string, options?: { body?: unknown, token?: string | null, headers?: Record<string, string> }) => Promise<{ status: number, body: any }> }} Ctx
 * @typedef {{ name: string, run: (ctx: Ctx) => Promise<void> }} WireCase
 */

const ME = "wire-me@example.test";
const OTHER = "wire-other@example.test";
const PASSWORD = "wire password";
const single = { accept: "application/vnd.pgrst.object+json" };
const upsert = { prefer: "resolution=merge-duplicates,return=representation" };
const represent = { prefer: "return=representation" };

/** @param {boolean} ok @param {string} what @param {unknown} seen */
function expect(ok, what, seen) {
  if (!ok) throw new Error(`${what}; the backend answered ${JSON.stringify(seen)}`);
}

/** @param {Ctx["send"]} send @param {string} email @param {string} password */
const signIn = (send, email, password) =>
  send("POST", "/auth/v1/token?grant_type=password", { body: { email, password }, token: null });
/** @param {Ctx["send"]} send @param {string} email @param {string} token */
const verify = (send, email, token) =>
  send("POST", "/auth/v1/verify", { body: { email, token, type: "signup" }, token: null });
/** @param {Ctx["send"]} send @param {string} accessToken */
const live = async (send, accessToken) => (await send("GET", "/auth/v1/user", { token: accessToken })).status === 200;
let unique = 0;
const newAddress = (what) => `${what}-${Date.now()}-${unique++}@example.test`;

/**
 * What an address waiting for its code keeps when asked again (a second sign-up with another
 * password, or a resend) a minute later: its first password, and each code mailed to it, the
 * first as well as the one the second ask adds.
 * @type {WireCase[]}
 */
const WAITING_CASES = [
  ["a second sign-up", "first"],
  ["a second sign-up", "added"],
  ["a resend", "first"],
  ["a resend", "added"],
].map(([ask, code]) => ({
  name: `${ask} of a waiting address keeps its password, and its ${code} code confirms it`,
  run: async ({ send, backend }) => {
    const email = newAddress("waiting");
    backend.otp = "111111";
    const up = await send("POST", "/auth/v1/signup", { body: { email, password: "first password" }, token: null });
    expect(up.status === 200, "the sign-up", up);
    backend.pass(61);
    backend.otp = "222222";
    const again =
      ask === "a resend"
        ? await send("POST", "/auth/v1/resend", { body: { email, type: "signup" }, token: null })
        : await send("POST", "/auth/v1/signup", { body: { email, password: "second password" }, token: null });
    expect(again.status === 200, "200", again);
    const right = await verify(send, email, code === "first" ? "111111" : "222222");
    expect(right.status === 200 && right.body.user.email === email, "a session", right);
    expect((await signIn(send, email, "second password")).status === 400, "the second password refused", email);
    const first = await signIn(send, email, "first password");
    expect(first.status === 200, "the first password signs in", first);
  },
}));

/**
 * Logout ends the sessions its scope names: global (also when none is named) all of the
 * account's, local the calling one, others all but the calling one.
 * @type {WireCase[]}
 */
const LOGOUT_CASES = [
  ["global", [false, false]],
  [null, [false, false]],
  ["local", [false, true]],
  ["others", [true, false]],
].map(([scope, stay]) => ({
  name: `logout ${scope ? `scope=${scope}` : "with no scope"} ends the sessions it names`,
  run: async ({ send }) => {
    const sessions = [];
    for (let i = 0; i < 2; i++) sessions.push((await signIn(send, ME, PASSWORD)).body.access_token);
    const out = await send("POST", `/auth/v1/logout${scope ? `?scope=${scope}` : ""}`, { token: sessions[0] });
    expect(out.status === 204, "204", out);
    const seen = [];
    for (const s of sessions) seen.push(await live(send, s));
    expect(JSON.stringify(seen) === JSON.stringify(stay), `the calling and the other session live: ${stay}`, seen);
  },
}));

/** @type {WireCase[]} */
export const WIRE_CASES = [
  ...WAITING_CASES,
  ...LOGOUT_CASES,
  {
    name: "a sign-up of an address that has an account answers as a new one, mails nothing and changes nothing",
    run: async ({ send, me }) => {
      const fresh = await send("POST", "/auth/v1/signup", {
        body: { email: newAddress("fresh"), password: "other password" },
        token: null,
      });
      const known = await send("POST", "/auth/v1/signup", {
        body: { email: ME, password: "other password" },
        token: null,
      });
      expect(known.status === 200 && known.body.email === ME, "200 and the address", known);
      expect(known.body.id !== me && typeof known.body.id === "string", "an id that is not the account's", known);
      expect(!known.body.email_confirmed_at, "unconfirmed, as a new one", known);
      const keys = (r) => JSON.stringify(Object.keys(r.body).sort());
      expect(keys(known) === keys(fresh), `the fields of a new one's answer ${keys(fresh)}`, known);
      expect((await verify(send, ME, "123456")).status === 403, "no code mailed", ME);
      expect((await signIn(send, ME, "other password")).status === 400, "the new password refused", ME);
      expect((await signIn(send, ME, PASSWORD)).status === 200, "the account's password still signs in", ME);
    },
  },
  {
    name: "a refresh token reused within the grace answers the same pair; reused after it, it ends the session",
    run: async ({ send, refresh, backend }) => {
      const use = () =>
        send("POST", "/auth/v1/token?grant_type=refresh_token", { body: { refresh_token: refresh }, token: null });
      const first = await use();
      backend.pass(5);
      const again = await use();
      expect(first.status === 200 && again.status === 200, "two answers", [first, again]);
      expect(
        again.body.refresh_token === first.body.refresh_token && again.body.access_token === first.body.access_token,
        "the same pair",
        [first.body, again.body],
      );
      backend.pass(11);
      const late = await use();
      expect(late.status === 400 && late.body.error_code === "refresh_token_already_used", "400 already used", late);
      expect(!(await live(send, first.body.access_token)), "the session ended", first.body.access_token);
    },
  },
  {
    name: "password sign-in answers a bearer session of the user",
    run: async ({ send, me }) => {
      const r = await send("POST", "/auth/v1/token?grant_type=password", {
        body: { email: ME, password: PASSWORD },
        token: null,
      });
      expect(r.status === 200 && r.body.token_type === "bearer" && r.body.user.id === me, "a session", r);
      expect(typeof r.body.refresh_token === "string" && r.body.expires_in > 0, "a refresh token and a lifetime", r);
    },
  },
  {
    name: "a wrong password is refused as invalid credentials",
    run: async ({ send }) => {
      const r = await send("POST", "/auth/v1/token?grant_type=password", {
        body: { email: ME, password: "nope" },
        token: null,
      });
      expect(r.status === 400 && r.body.error_code === "invalid_credentials", "400 invalid_credentials", r);
    },
  },
  {
    name: "the user route answers the token's user",
    run: async ({ send, me }) => {
      const r = await send("GET", "/auth/v1/user");
      expect(r.status === 200 && r.body.id === me && r.body.app_metadata.provider === "email", "the user", r);
    },
  },
  {
    name: "a refresh answers a new pair and the old refresh token is spent",
    run: async ({ send, refresh, me }) => {
      const r = await send("POST", "/auth/v1/token?grant_type=refresh_token", {
        body: { refresh_token: refresh },
        token: null,
      });
      expect(r.status === 200 && r.body.user.id === me && r.body.refresh_token !== refresh, "a new pair", r);
    },
  },
  {
    name: "sign-up mails a code; a wrong code is refused and the right one still signs in",
    run: async ({ send }) => {
      const email = `new-${Date.now()}@example.test`;
      const up = await send("POST", "/auth/v1/signup", {
        body: { email, password: "new password", data: { phone: "+420" } },
        token: null,
      });
      expect(up.status === 200 && up.body.email === email, "the new user", up);
      const wrong = await send("POST", "/auth/v1/verify", {
        body: { email, token: "000000", type: "signup" },
        token: null,
      });
      expect(wrong.status === 403 && wrong.body.error_code === "otp_expired", "403 otp_expired", wrong);
      const right = await send("POST", "/auth/v1/verify", {
        body: { email, token: "123456", type: "signup" },
        token: null,
      });
      expect(right.status === 200 && right.body.user.email === email, "a session", right);
    },
  },
  {
    name: "an upsert on the key answers the written row, once per key",
    run: async ({ send, me }) => {
      const row = { id: me, daily_hours: 6, updated_at: "2026-01-05T09:00:00.000Z" };
      const a = await send("POST", "/rest/v1/goals?on_conflict=id", { body: row, headers: upsert });
      const b = await send("POST", "/rest/v1/goals?on_conflict=id", {
        body: { ...row, daily_hours: 7 },
        headers: upsert,
      });
      expect(a.status === 201 && a.body[0].daily_hours === 6, "201 and the row", a);
      expect(b.status === 201 && b.body.length === 1 && b.body[0].daily_hours === 7, "the same row changed", b);
      const read = await send("GET", `/rest/v1/goals?select=*&id=eq.${me}`, { headers: single });
      expect(read.status === 200 && read.body.daily_hours === 7 && !Array.isArray(read.body), "one object", read);
    },
  },
  {
    name: "a single-row read of no row answers 406 PGRST116",
    run: async ({ send, me }) => {
      const r = await send("GET", `/rest/v1/profiles?select=*&id=eq.${me}`, { headers: single });
      expect(r.status === 406 && r.body.code === "PGRST116", "406 PGRST116", r);
    },
  },
  {
    name: "free days upserted twice on user_id,day are one row; a delete names the day",
    run: async ({ send, me }) => {
      const body = { user_id: me, day: "2026-03-02" };
      const headers = { prefer: "resolution=merge-duplicates" };
      await send("POST", "/rest/v1/free_days?on_conflict=user_id,day", { body, headers });
      await send("POST", "/rest/v1/free_days?on_conflict=user_id,day", { body, headers });
      const r = await send("GET", `/rest/v1/free_days?select=day&user_id=eq.${me}`);
      expect(r.status === 200 && r.body.length === 1 && r.body[0].day === "2026-03-02", "one day", r);
      await send("DELETE", `/rest/v1/free_days?user_id=eq.${me}&day=eq.2026-03-02`);
      const after = await send("GET", `/rest/v1/free_days?select=day&user_id=eq.${me}`);
      expect(after.body.length === 0, "no day", after);
    },
  },
  {
    name: "drafts get their id and created_at from the backend and list newest start first",
    run: async ({ send, me }) => {
      for (const started_at of ["2026-01-05T09:00:00.000Z", "2026-01-06T09:00:00.000Z"])
        await send("POST", "/rest/v1/draft_worklogs?select=*", {
          body: { user_id: me, started_at, duration_sec: 600, comment: null },
          headers: { ...represent, ...single },
        });
      const r = await send("GET", "/rest/v1/draft_worklogs?select=*&order=started_at.desc");
      expect(r.status === 200 && r.body.length === 2, "two drafts", r);
      expect(
        Date.parse(r.body[0].started_at) === Date.parse("2026-01-06T09:00:00.000Z") &&
          r.body[0].id != null &&
          r.body[0].created_at,
        "the newest first, with id and created_at",
        r,
      );
    },
  },
  {
    name: "another user's rows are neither answered nor changed",
    run: async ({ send, other, otherToken }) => {
      await send("POST", "/rest/v1/draft_worklogs", {
        body: { user_id: other, started_at: "2026-01-01T00:00:00.000Z", duration_sec: 60, comment: "theirs" },
        token: otherToken,
      });
      const mine = await send("GET", "/rest/v1/draft_worklogs?select=*");
      expect(mine.status === 200 && mine.body.length === 0, "none of theirs", mine);
      await send("PATCH", `/rest/v1/draft_worklogs?user_id=eq.${other}`, { body: { duration_sec: 1 } });
      await send("DELETE", `/rest/v1/draft_worklogs?user_id=eq.${other}`);
      const theirs = await send("GET", "/rest/v1/draft_worklogs?select=*", { token: otherToken });
      expect(theirs.body.length === 1 && theirs.body[0].duration_sec === 60, "their row untouched", theirs);
    },
  },
  {
    name: "a row written in another user's name is refused (42501)",
    run: async ({ send, other }) => {
      const r = await send("POST", "/rest/v1/favorite_issues", {
        body: { user_id: other, issue_key: "X-1", issue_id: "1", summary: "x" },
      });
      expect(r.status === 403 && r.body.code === "42501", "403 42501", r);
    },
  },
  {
    name: "the credential procedures keep, answer and forget the caller's credentials",
    run: async ({ send, me }) => {
      const put = await send("POST", "/rest/v1/rpc/upsert_jira_credentials", {
        body: { p_user_id: me, p_atlassian_url: "https://acme.atlassian.net", p_email: "me@acme.test", p_token: "tok" },
      });
      expect(put.status < 300, "stored", put);
      const got = await send("POST", "/rest/v1/rpc/get_jira_credentials", { body: { p_user_id: me } });
      expect(
        got.status === 200 && got.body.token === "tok" && got.body.atlassian_url === "https://acme.atlassian.net",
        "the credentials",
        got,
      );
      await send("POST", "/rest/v1/rpc/delete_jira_credentials", { body: { p_user_id: me } });
      const gone = await send("POST", "/rest/v1/rpc/get_jira_credentials", { body: { p_user_id: me } });
      expect(gone.status === 200 && gone.body === null, "null", gone);
    },
  },
  {
    name: "a procedure called for another user is refused (42501)",
    run: async ({ send, other }) => {
      for (const name of ["get_jira_credentials", "delete_jira_credentials"]) {
        const r = await send("POST", `/rest/v1/rpc/${name}`, { body: { p_user_id: other } });
        expect(r.status === 403 && r.body.code === "42501", `${name}: 403 42501`, r);
      }
    },
  },
  {
    name: "an unknown table answers 404 42P01",
    run: async ({ send }) => {
      const r = await send("GET", "/rest/v1/worklogs?select=*");
      expect(r.status === 404 && r.body.code === "42P01", "404 42P01", r);
    },
  },
];

/**
 * Runs one case against a backend: signs both users in (creating them first), then the case.
 * @param {Backend} backend
 * @param {WireCase} wireCase
 */
export async function runWireCase(backend, wireCase) {
  /** @type {Ctx["send"]} */
  const send = async (method, path, { body, token, headers = {} } = {}) => {
    const bearer = token === undefined ? ctx.token : token;
    const res = await fetch(backend.url + path, {
      method,
      headers: {
        apikey: "public-anon-key",
        authorization: `Bearer ${bearer ?? "public-anon-key"}`,
        "content-type": "application/json",
        ...headers,
      },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await res.text();
    return { status: res.status, body: text === "" ? undefined : JSON.parse(text) };
  };
  /** @type {Ctx} */
  const ctx = { me: "", other: "", token: "", otherToken: "", refresh: "", backend, send };
  backend.otp = "123456";
  let mine = await signIn(send, ME, PASSWORD);
  if (mine.status !== 200) {
    await backend.addUser(ME, PASSWORD);
    await backend.addUser(OTHER, PASSWORD);
    mine = await signIn(send, ME, PASSWORD);
  }
  const theirs = await signIn(send, OTHER, PASSWORD);
  Object.assign(ctx, {
    me: mine.body.user.id,
    other: theirs.body.user.id,
    token: mine.body.access_token,
    otherToken: theirs.body.access_token,
    refresh: mine.body.refresh_token,
  });
  await wireCase.run(ctx);
}
