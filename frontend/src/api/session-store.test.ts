import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { KeyValueStore } from "./store-plugin";
import { createSessionStoreAdapter, SESSION_STORE_TIMEOUT_MS } from "./session-store";

const KEY = "sb-auth-token";
const SESSION = JSON.stringify({ access_token: "a", refresh_token: "refresh-secret" });

function memoryStore(
  initial: Record<string, unknown> = {},
  failing = false,
): KeyValueStore & { data: Map<string, unknown> } {
  const data = new Map(Object.entries(initial));
  const guard = async () => {
    if (failing) throw "store plugin failure";
  };
  return {
    data,
    get: async (k) => (await guard(), data.has(k) ? data.get(k) : undefined),
    set: async (k, v) => void (await guard(), data.set(k, v)),
    delete: async (k) => void (await guard(), data.delete(k)),
    save: async () => undefined,
  };
}

beforeEach(() => {
  vi.spyOn(console, "log").mockImplementation(() => undefined);
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("session store adapter", () => {
  it("reads the store file's value first", async () => {
    localStorage.setItem(KEY, "stale");
    const adapter = createSessionStoreAdapter(async () => memoryStore({ [KEY]: SESSION }));
    await expect(adapter.getItem(KEY)).resolves.toBe(SESSION);
  });

  // Each row: how the store behaves, and what a read then answers from local storage.
  const fallbacks: [name: string, open: () => Promise<KeyValueStore>][] = [
    ["an empty store file", async () => memoryStore()],
    ["a store whose reads fail", async () => memoryStore({}, true)],
    ["a store that cannot be opened", () => Promise.reject("no such plugin")],
  ];
  it.each(fallbacks)("falls back to local storage with %s", async (_name, open) => {
    localStorage.setItem(KEY, SESSION);
    await expect(createSessionStoreAdapter(open).getItem(KEY)).resolves.toBe(SESSION);
  });

  it("answers a hung store from local storage after the store time-out", async () => {
    vi.useFakeTimers();
    localStorage.setItem(KEY, SESSION);
    const adapter = createSessionStoreAdapter(() => new Promise(() => undefined));
    const read = adapter.getItem(KEY);
    let settled = false;
    void read.then(() => (settled = true));
    await vi.advanceTimersByTimeAsync(SESSION_STORE_TIMEOUT_MS - 1);
    expect(settled).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    await expect(read).resolves.toBe(SESSION);
  });

  it("answers a malformed stored value as text, never as a crash", async () => {
    const adapter = createSessionStoreAdapter(async () => memoryStore({ [KEY]: { not: "a text" } }));
    await expect(adapter.getItem(KEY)).resolves.toBe('{"not":"a text"}');
  });

  it("keeps the refresh token out of local storage while the store file works", async () => {
    localStorage.setItem(KEY, "older copy");
    const store = memoryStore();
    const adapter = createSessionStoreAdapter(async () => store);
    await adapter.setItem(KEY, SESSION);
    expect(store.data.get(KEY)).toBe(SESSION);
    expect(localStorage.getItem(KEY)).toBeNull();
  });

  it("keeps the session in local storage when the store write fails", async () => {
    const adapter = createSessionStoreAdapter(async () => memoryStore({}, true));
    await expect(adapter.setItem(KEY, SESSION)).resolves.toBeUndefined();
    expect(localStorage.getItem(KEY)).toBe(SESSION);
  });

  it("never logs a stored value", async () => {
    const adapter = createSessionStoreAdapter(async () => memoryStore({}, true));
    await adapter.setItem(KEY, SESSION);
    await adapter.getItem(KEY);
    const logged = [...vi.mocked(console.log).mock.calls, ...vi.mocked(console.warn).mock.calls].flat().join(" ");
    expect(logged).not.toContain("refresh-secret");
  });

  it("removes from both places, ignoring failures", async () => {
    localStorage.setItem(KEY, SESSION);
    const store = memoryStore({ [KEY]: SESSION });
    const adapter = createSessionStoreAdapter(async () => store);
    await adapter.removeItem(KEY);
    expect(localStorage.getItem(KEY)).toBeNull();
    expect(store.data.has(KEY)).toBe(false);
    await expect(createSessionStoreAdapter(async () => memoryStore({}, true)).removeItem(KEY)).resolves.toBeUndefined();
  });
});
