// The backend operations against the fake account backend on loopback: what goes over the wire,
// and the row rules the backend enforces.
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeBackend, memoryStorage } from "../test/fake-backend";
import { createDraft, deleteDraft, listDrafts, updateDraft } from "../offline/drafts-api";
import { createBackendClient, setBackendClient, database } from "./backend";
import { fetchProfile, createProfile, signInWithEmail } from "./account";
import { addFavorite, listFavorites, removeFavorite } from "./favorites";
import { deleteJiraCredentials, getJiraCredentials, isRestorableJiraUrl, upsertJiraCredentials } from "./vault";

let fake: FakeBackend;
let me: string;
let other: string;

beforeAll(async () => {
  fake = await new FakeBackend().start();
  me = fake.addUser("me@example.com", "pw-me");
  other = fake.addUser("other@example.com", "pw-other");
  setBackendClient(createBackendClient({ url: fake.url, key: "anon-key" }, memoryStorage()));
});
afterAll(async () => {
  setBackendClient(undefined);
  await fake.stop();
});

beforeEach(async () => {
  for (const rows of fake.tables.values()) rows.length = 0;
  fake.vault.clear();
  await signInWithEmail("me@example.com", "pw-me");
  fake.requests.length = 0;
});

const last = (path: string) => fake.requestsTo(path).at(-1)!;

describe("drafts over the wire", () => {
  it("lists newest start first with no filter of its own", async () => {
    await listDrafts();
    expect(decodeURIComponent(last("/rest/v1/draft_worklogs").query)).toBe("select=*&order=started_at.desc");
  });

  it("inserts with the user's id and reads the row back in the same request", async () => {
    const draft = await createDraft({ startedAtMs: Date.UTC(2026, 0, 5, 9), durationSec: 600, comment: null });
    const req = last("/rest/v1/draft_worklogs");
    expect(req.method).toBe("POST");
    expect(req.prefer).toContain("return=representation");
    expect(req.body).toEqual({ user_id: me, started_at: "2026-01-05T09:00:00.000Z", duration_sec: 600, comment: null });
    expect(draft).toMatchObject({ startedAtMs: Date.UTC(2026, 0, 5, 9), durationSec: 600, comment: null });
  });

  it("updates and deletes name the row and the user", async () => {
    const draft = await createDraft({ startedAtMs: 0, durationSec: 60, comment: "a" });
    await updateDraft(draft.id, { comment: null });
    const patch = last("/rest/v1/draft_worklogs");
    expect(patch.method).toBe("PATCH");
    expect(decodeURIComponent(patch.query)).toBe(`id=eq.${draft.id}&user_id=eq.${me}`);
    expect(Object.keys(patch.body as object).sort()).toEqual(["comment", "updated_at"]);
    await deleteDraft(draft.id);
    const del = last("/rest/v1/draft_worklogs");
    expect(del.method).toBe("DELETE");
    expect(decodeURIComponent(del.query)).toBe(`id=eq.${draft.id}&user_id=eq.${me}`);
    expect(fake.rows("draft_worklogs")).toEqual([]);
  });

  it("never answers another user's rows, nor lets them be changed", async () => {
    fake.rows("draft_worklogs").push({
      id: 99,
      user_id: other,
      started_at: "2026-01-01T00:00:00.000Z",
      duration_sec: 60,
      comment: null,
      created_at: "2026-01-01T00:00:00.000Z",
    });
    await expect(listDrafts()).resolves.toEqual([]);
    await deleteDraft("99");
    await updateDraft("99", { durationSec: 1 });
    expect(fake.rows("draft_worklogs")).toHaveLength(1);
    expect(fake.rows("draft_worklogs")[0].duration_sec).toBe(60);
  });
});

describe("the client", () => {
  it("makes its database part once and sends the session's token, or the public key while signed out", async () => {
    const client = createBackendClient({ url: fake.url, key: "anon-key" }, memoryStorage());
    const [db, again] = await Promise.all([client.database(), client.database()]);
    expect(again).toBe(db);
    const bearer = async () => {
      await db.from("draft_worklogs").select("*");
      return last("/rest/v1/draft_worklogs").authorization;
    };
    expect(await bearer()).toBe("Bearer anon-key");
    const { data } = await client.auth.signInWithPassword({ email: "me@example.com", password: "pw-me" });
    expect(await bearer()).toBe(`Bearer ${data.session?.access_token}`);
    await client.auth.signOut();
    expect(await bearer()).toBe("Bearer anon-key");
  });
});

describe("profiles over the wire", () => {
  it("answers a missing row as null without a log line", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    await expect(fetchProfile(me)).resolves.toBeNull();
    expect(warn).not.toHaveBeenCalled();
    warn.mockRestore();
    expect(last("/rest/v1/profiles").accept).toContain("application/vnd.pgrst.object+json");
  });

  it("upserts on the id and reads the written row", async () => {
    await expect(createProfile(me, "Ada", "+420")).resolves.toMatchObject({ id: me, full_name: "Ada" });
    const req = last("/rest/v1/profiles");
    expect(req.prefer).toContain("resolution=merge-duplicates");
    expect(decodeURIComponent(req.query)).toContain("on_conflict=id");
    await expect(fetchProfile(me)).resolves.toMatchObject({ phone: "+420" });
  });
});

describe("favourites over the wire", () => {
  it("lists oldest first and removes by key for the user only", async () => {
    await addFavorite({ issueKey: "QU-1", issueId: "1", summary: "One" });
    await expect(listFavorites()).resolves.toEqual([{ issueKey: "QU-1", issueId: "1", summary: "One" }]);
    expect(decodeURIComponent(last("/rest/v1/favorite_issues").query)).toBe("select=*&order=created_at.asc");
    await removeFavorite("QU-1");
    expect(decodeURIComponent(last("/rest/v1/favorite_issues").query)).toBe(`user_id=eq.${me}&issue_key=eq.QU-1`);
  });
});

describe("vault over the wire", () => {
  it("sends the procedures' named parameters for the caller", async () => {
    await upsertJiraCredentials(me, "https://acme.atlassian.net", "me@acme.test", "tok-secret");
    expect(last("/rest/v1/rpc/upsert_jira_credentials").body).toEqual({
      p_user_id: me,
      p_atlassian_url: "https://acme.atlassian.net",
      p_email: "me@acme.test",
      p_token: "tok-secret",
    });
    await expect(getJiraCredentials(me)).resolves.toEqual({
      atlassian_url: "https://acme.atlassian.net",
      email: "me@acme.test",
      token: "tok-secret",
    });
    await deleteJiraCredentials(me);
    await expect(getJiraCredentials(me)).resolves.toBeNull();
  });

  it("never sends another user's id (credential theft across accounts)", async () => {
    fake.vault.set(other, { atlassian_url: "https://other.test", email: "o@o.test", token: "their-token" });
    await expect(getJiraCredentials(other)).resolves.toBeNull();
    await expect(upsertJiraCredentials(other, "https://x.test", "e", "t")).rejects.toThrow();
    await deleteJiraCredentials(other);
    expect(fake.requests.filter((r) => r.path.startsWith("/rest/v1/rpc/"))).toEqual([]);
    expect(fake.vault.get(other)?.token).toBe("their-token");
  });

  it("treats a stored site that is not https with a plain host as no stored connection", async () => {
    fake.vault.set(me, { atlassian_url: "http://acme.atlassian.net", email: "me@acme.test", token: "t" });
    await expect(getJiraCredentials(me)).resolves.toBeNull();
  });

  it("the backend refuses a procedure call for another user (row rule)", async () => {
    const { error } = await (await database()).rpc("get_jira_credentials", { p_user_id: other });
    expect(error?.code).toBe("42501");
  });

  it("keeps the token out of every log line", async () => {
    const lines: string[] = [];
    const spies = (["log", "warn", "error"] as const).map((m) =>
      vi.spyOn(console, m).mockImplementation((...a: unknown[]) => void lines.push(a.map(String).join(" "))),
    );
    fake.vault.set(me, { atlassian_url: "http://plain.test", email: "me@acme.test", token: "tok-secret" });
    await getJiraCredentials(me);
    await upsertJiraCredentials(me, "https://acme.atlassian.net", "me@acme.test", "tok-secret");
    spies.forEach((s) => s.mockRestore());
    expect(lines.join("\n")).not.toContain("tok-secret");
  });
});

describe("restorable Jira site addresses", () => {
  it.each<[string, unknown, boolean]>([
    ["an https site", "https://acme.atlassian.net", true],
    ["an https site with a trailing slash", "https://acme.atlassian.net/", true],
    ["plain http", "http://acme.atlassian.net", false],
    ["plain http to this computer", "http://127.0.0.1:8080", true],
    ["plain http to this computer with a path", "http://127.0.0.1:8080/x", false],
    ["a user and password in the address", "https://user:pw@acme.atlassian.net", false],
    ["a port", "https://acme.atlassian.net:8443", false],
    ["a path", "https://evil.test/acme.atlassian.net", false],
    ["a query", "https://acme.atlassian.net?next=evil", false],
    ["another scheme", "javascript:alert(1)", false],
    ["a single-label host", "https://localhost", false],
    ["not a text", 42, false],
  ])("%s", (_name, url, ok) => {
    expect(isRestorableJiraUrl(url)).toBe(ok);
  });
});
