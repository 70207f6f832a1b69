import { QueryClientProvider } from "@tanstack/react-query";
import { act, renderHook, waitFor } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterAll, beforeAll, beforeEach, describe, expect, it, onTestFinished, vi } from "vitest";
import { signInWithEmail } from "../api/account";
import { createBackendClient, setBackendClient } from "../api/backend";
import { UDS_KEYS, udsGet, udsReady, udsSet } from "../api/uds";
import { createWindowQueryClient } from "../hooks/query-client";
import { readQueue, readSetAsideDrafts } from "../offline/draft-queue";
import { FakeBackend, memoryStorage } from "../test/fake-backend";
import { FakeCore } from "../test/fake-core";
import { AuthProvider, LOGOUT_REPORT_EVENT, OAUTH_POLL_MS, useAuth, type LogoutReport } from "./auth-provider";
import { claimLocalWork } from "./work-owner";
import { synthesizeSessionFromTokens } from "./session-claims";
import {
  CANCELLED_ATTEMPT_GRACE_MS,
  cancelProviderSignIn,
  closeProviderSignIn,
  startProviderSignIn,
} from "./sign-in-window";

let fake: FakeBackend;
let core: FakeCore;
let me: string;

beforeAll(async () => {
  await udsReady;
  fake = await new FakeBackend().start();
  me = fake.addUser("me@example.com", "pw", "google");
});
afterAll(() => fake.stop());

beforeEach(() => {
  core = new FakeCore().install();
  core.handle("get_current_user", () => ({ accountId: "acc-1", displayName: "Me", avatarDataUrl: null }));
  setBackendClient(createBackendClient({ url: fake.url, key: "anon" }, memoryStorage()));
  for (const rows of fake.tables.values()) rows.length = 0;
  fake.failing.clear();
  fake.refusing.clear();
  fake.requests.length = 0;
  udsSet(UDS_KEYS.PENDING_DRAFTS, []);
  udsSet(UDS_KEYS.DRAFTS_SET_ASIDE, []);
  closeProviderSignIn();
  delete (globalThis as { __quilloOAuthConsumedAt?: number }).__quilloOAuthConsumedAt;
  vi.spyOn(console, "log").mockImplementation(() => undefined);
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
});

function mountAuth(props: { onUserChanged?: (u: unknown) => void; onLoggedOut?: (r: LogoutReport) => void } = {}) {
  const client = createWindowQueryClient("main");
  const wrapper = ({ children }: { children: ReactNode }) => (
    <QueryClientProvider client={client}>
      <AuthProvider {...props}>{children}</AuthProvider>
    </QueryClientProvider>
  );
  return renderHook(() => useAuth(), { wrapper });
}

/** Starts a provider sign-in and answers it as the provider would: a code bound to its challenge. */
async function providerCode(): Promise<string> {
  await startProviderSignIn("google");
  const url = new URL(String(core.callsOf("open_url").at(-1)!.args!.url));
  expect(url.searchParams.get("redirect_to")).toBe(`http://127.0.0.1:27420/auth/callback?relay=${relay()}`);
  return fake.issueAuthCode("me@example.com", url.searchParams.get("code_challenge")!);
}
/** The relay value of the latest armed attempt, which the core names in that attempt's payload. */
const relay = () => core.armedRelays.at(-1)!;

const exchanges = () => fake.requests.filter((r) => r.path === "/auth/v1/token" && r.query.includes("pkce"));

describe("provider sign-in through the relay", () => {
  it("takes a code delivered by event and by poll once", async () => {
    const { result } = mountAuth();
    const code = await providerCode();
    core.pendingOauth = { code, relay: relay() };
    act(() => core.emit("oauth-callback", { code, relay: relay() }));
    await waitFor(() => expect(result.current.user?.id).toBe(me));
    act(() => core.emit("oauth-callback", { code, relay: relay() }));
    await new Promise((r) => setTimeout(r, 700));
    expect(exchanges()).toHaveLength(1);
    expect(result.current.isSessionConfirmed).toBe(true);
  });

  it("asks for a kept payload only while the page shows, and at once when it shows", async () => {
    let visibility: DocumentVisibilityState = "hidden";
    const hidden = vi.spyOn(document, "visibilityState", "get").mockImplementation(() => visibility);
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
    onTestFinished(() => {
      hidden.mockRestore();
      vi.useRealTimers();
    });
    const { result } = mountAuth();
    const code = await providerCode();
    act(() => vi.advanceTimersByTime(20 * OAUTH_POLL_MS));
    vi.useRealTimers();
    expect(core.callsOf("get_pending_oauth")).toHaveLength(0);
    core.pendingOauth = { code, relay: relay() };
    visibility = "visible";
    act(() => void document.dispatchEvent(new Event("visibilitychange")));
    expect(core.callsOf("get_pending_oauth")).toHaveLength(1);
    await waitFor(() => expect(result.current.user?.id).toBe(me));
  });

  it("processes a code that follows an error", async () => {
    const { result } = mountAuth();
    await providerCode();
    await act(async () => core.emit("oauth-callback", { error: "access_denied", relay: relay() }));
    const code = await providerCode();
    await act(async () => core.emit("oauth-callback", { code, relay: relay() }));
    await waitFor(() => expect(result.current.user?.id).toBe(me));
  });

  it("takes only its latest attempt's payload, and a refused code leaves that attempt's verifier", async () => {
    const { result } = mountAuth();
    const otherEmail = `other-${Date.now()}@example.com`;
    fake.addUser(otherEmail, "pw", "google");
    await providerCode();
    const earlier = relay();
    const code = await providerCode();
    // another account's valid tokens answering the earlier attempt, then a wrong code for this one
    await act(async () => core.emit("oauth-callback", { ...fake.tokensFor(otherEmail), relay: earlier }));
    await act(async () => core.emit("oauth-callback", { code: "wrong-code", relay: relay() }));
    await new Promise((r) => setTimeout(r, 300));
    expect(result.current.user).toBeNull();
    await act(async () => core.emit("oauth-callback", { code, relay: relay() }));
    await waitFor(() => expect(result.current.user?.id).toBe(me));
  });

  // Login CSRF: a page the user visits posts its own account's result to the local callback.
  const unsolicited: [name: string, payload: () => object][] = [
    ["tokens", () => fake.tokensFor("me@example.com")],
    ["a code", () => ({ code: fake.issueAuthCode("me@example.com", "attacker-challenge") })],
  ];
  it.each(unsolicited)("ignores %s relayed when this window started no sign-in", async (_name, payload) => {
    const { result } = mountAuth();
    core.pendingOauth = payload() as never;
    act(() => core.emit("oauth-callback", payload() as never));
    await new Promise((r) => setTimeout(r, 700));
    expect(result.current.user).toBeNull();
    expect(fake.requests.filter((r) => r.path.startsWith("/auth/v1/token"))).toEqual([]);
  });

  it("takes a result that finishes shortly after Cancel", async () => {
    const { result } = mountAuth();
    const code = await providerCode();
    cancelProviderSignIn();
    await act(async () => core.emit("oauth-callback", { code, relay: relay() }));
    await waitFor(() => expect(result.current.user?.id).toBe(me));
  });

  it("ignores a result of a cancelled attempt after the grace time", async () => {
    const late = mountAuth();
    const code = await providerCode();
    vi.useFakeTimers({ toFake: ["Date"] });
    cancelProviderSignIn();
    vi.setSystemTime(Date.now() + CANCELLED_ATTEMPT_GRACE_MS + 1);
    delete (globalThis as { __quilloOAuthConsumedAt?: number }).__quilloOAuthConsumedAt;
    const before = exchanges().length;
    await act(async () => core.emit("oauth-callback", { code, relay: relay() }));
    vi.useRealTimers();
    await new Promise((r) => setTimeout(r, 300));
    expect(exchanges()).toHaveLength(before);
    expect(late.result.current.user).toBeNull();
  });

  // The claims of a relayed token name "someone-else"; the backend knows the token not at all, or as
  // another user's. Either way the session is never confirmed and ends.
  it.each([
    ["the backend does not know the token", false],
    ["the backend names another user for it", true],
  ])("keeps a session decoded from a forged token provisional and never names its user: %s", async (_name, known) => {
    const onUserChanged = vi.fn();
    const { result } = mountAuth({ onUserChanged });
    await startProviderSignIn("google");
    const forged = synthesizeSessionFromTokens(
      `x.${btoa(JSON.stringify({ sub: "someone-else", email: "x@x.test" }))}.sig`,
      "r",
    )!;
    if (known) fake.acceptToken(forged.access_token, "me@example.com");
    act(() =>
      core.emit("oauth-callback", {
        access_token: forged.access_token,
        refresh_token: "r",
        type: null,
        relay: relay(),
      }),
    );
    await waitFor(() => expect(fake.requestsTo("/auth/v1/user").length).toBeGreaterThan(0));
    await new Promise((r) => setTimeout(r, 300));
    expect(result.current.user).toBeNull();
    expect(result.current.isSessionConfirmed).toBe(false);
    expect(onUserChanged).not.toHaveBeenCalledWith(expect.objectContaining({ id: "someone-else" }));
    expect(fake.requests.filter((r) => r.path.startsWith("/rest/v1/rpc/"))).toEqual([]);
  });
});

describe("session from a token's claims", () => {
  const token = (claims: object) => `h.${btoa(JSON.stringify(claims)).replace(/=+$/, "")}.s`;
  it("reads sub, e-mail and exp, and gives an hour when exp is missing", () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(1_700_000_000_000);
    expect(synthesizeSessionFromTokens(token({ sub: "u1", email: "a@b.c", exp: 1_700_000_100 }), "r")).toMatchObject({
      expires_at: 1_700_000_100,
      expires_in: 100,
      user: { id: "u1", email: "a@b.c", aud: "authenticated" },
    });
    expect(synthesizeSessionFromTokens(token({ sub: "u1" }), "r")?.expires_at).toBe(1_700_000_000 + 3600);
    vi.useRealTimers();
  });
  it.each([
    ["no sub claim", token({ email: "a@b.c" })],
    ["one part only", "abc"],
    ["claims that are not JSON", "h.%%%.s"],
  ])("gives no session for %s", (_name, t) => {
    expect(synthesizeSessionFromTokens(t, "r")).toBeNull();
  });
});

describe("logout", () => {
  it("queues and sends the timer's draft before the session ends, and keeps Jira's waiting writes", async () => {
    const onLoggedOut = vi.fn();
    const { result } = mountAuth({ onLoggedOut });
    await signInWithEmail("me@example.com", "pw");
    await waitFor(() => expect(result.current.user?.id).toBe(me));
    claimLocalWork({ id: me, email: "me@example.com" });
    core.timer = { issueKey: null, issueId: null, startedAt: Date.now() - 600_000, comment: "notes" };
    core.worklogs.push({
      issueKey: "QU-1",
      id: "tmp_9",
      issueId: "1",
      authorAccountId: "acc-1",
      started: "2026-01-05T09:00:00.000+0000",
      timeSpentSeconds: 600,
      comment: null,
      syncState: "pending_create",
      clientId: "tmp_9",
    });
    let report: LogoutReport | undefined;
    await act(async () => {
      report = await result.current.performLogout();
    });
    expect(core.callsOf("stop_timer")).toHaveLength(1);
    const backendOrder = fake.requests.map((r) => `${r.method} ${r.path}`);
    expect(backendOrder.indexOf("POST /rest/v1/draft_worklogs")).toBeLessThan(
      backendOrder.indexOf("POST /auth/v1/logout"),
    );
    expect(fake.rows("draft_worklogs")).toMatchObject([{ user_id: me, duration_sec: 600, comment: "notes" }]);
    expect(fake.rows("active_timer")).toMatchObject([{ id: me, is_running: false }]);
    expect(core.callsOf("forget_config").map((c) => c.args)).toEqual([{ discardUnsynced: false }]);
    expect(core.worklogs).toHaveLength(1);
    expect(report).toEqual({
      unsentDrafts: 0,
      unsentConfigChanges: false,
      jiraNotForgotten: "1 change is not in Jira yet",
    });
    expect(onLoggedOut).toHaveBeenCalledWith(report);
    expect(result.current.user).toBeNull();
    // The kept writes stay marked as this account's, so that no other account takes them.
    expect(udsGet(UDS_KEYS.WORK_OWNER)).toEqual({ userId: me, email: "me@example.com" });
  });

  it.each([
    ["could not take now", "failing", 1, 0],
    ["refused for good", "refusing", 0, 1],
  ] as const)("keeps a draft the backend %s in the store and reports it", async (_name, how, queued, setAside) => {
    const { result } = mountAuth();
    await signInWithEmail("me@example.com", "pw");
    await waitFor(() => expect(result.current.user?.id).toBe(me));
    claimLocalWork({ id: me, email: "me@example.com" });
    core.timer = { issueKey: null, issueId: null, startedAt: Date.now() - 120_000, comment: null };
    fake[how].add("/rest/v1/draft_worklogs");
    let report: LogoutReport | undefined;
    await act(async () => {
      report = await result.current.performLogout();
    });
    expect(report?.unsentDrafts).toBe(1);
    expect(readQueue()).toHaveLength(queued);
    expect(readSetAsideDrafts()).toHaveLength(setAside);
    expect(udsGet(UDS_KEYS.PROFILE)).toBeNull();
    expect(udsGet(UDS_KEYS.WORK_OWNER)).toMatchObject({ userId: me });
  });

  it("calls neither stop nor discard without a running timer, and leaves nobody's work behind", async () => {
    claimLocalWork({ id: "someone", email: null });
    const told = vi.fn();
    window.addEventListener(LOGOUT_REPORT_EVENT, told);
    const { result } = mountAuth();
    await act(async () => {
      await result.current.performLogout();
    });
    window.removeEventListener(LOGOUT_REPORT_EVENT, told);
    expect(core.callsOf("stop_timer")).toEqual([]);
    expect(core.callsOf("discard_timer")).toEqual([]);
    expect(udsGet(UDS_KEYS.WORK_OWNER)).toBeNull();
    expect(told).toHaveBeenCalledTimes(1);
  });
});
