import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeCore } from "../test/fake-core";
import { loadStore } from "./store-plugin";
import { createUserDataStore, UDS_KEYS, USER_DATA_FILE } from "./uds";

let core: FakeCore;
let logs: { log: string[]; warn: string[] };

beforeEach(() => {
  core = new FakeCore().install();
  logs = { log: [], warn: [] };
  vi.spyOn(console, "log").mockImplementation((...a: unknown[]) => void logs.log.push(a.join(" ")));
  vi.spyOn(console, "warn").mockImplementation((...a: unknown[]) => void logs.warn.push(a.join(" ")));
});
afterEach(() => {
  vi.restoreAllMocks();
  vi.useRealTimers();
});

const file = () => core.file(USER_DATA_FILE);
const open = () => createUserDataStore({ open: () => loadStore(USER_DATA_FILE, { defaults: {}, autoSave: true }) });
const draft = (clientId: string) => ({
  kind: "create",
  clientId,
  startedAtMs: 1,
  durationSec: 60,
  comment: null,
  queuedAt: 2,
});

describe("hydration", () => {
  it("reads each known key with one get, never the whole store", async () => {
    file().set(UDS_KEYS.GOALS, JSON.stringify({ dailyHours: 6 }));
    const uds = open();
    await uds.ready;
    expect(uds.get(UDS_KEYS.GOALS)).toEqual({ dailyHours: 6 });
    const gets = core.callsOf("plugin:store|get").map((c) => c.args?.key);
    expect(gets.sort()).toEqual(Object.values(UDS_KEYS).sort());
    expect(core.calls.some((c) => /entries|keys|values/.test(c.cmd))).toBe(false);
    expect(core.callsOf("plugin:store|load")[0].args).toEqual({ path: "user-data.bin", defaults: {}, autoSave: true });
    expect(logs.log).toContain("[uds] hydrated — 1 keys");
  });

  it.each([
    ["the JSON text null", "null"],
    ["an empty text", ""],
    ["malformed JSON", "{not json"],
  ])("reads %s as null", async (_name, text) => {
    file().set(UDS_KEYS.PROFILE, text);
    const uds = open();
    await uds.ready;
    expect(uds.get(UDS_KEYS.PROFILE)).toBeNull();
  });

  it("skips stored values that are not texts", async () => {
    file().set(UDS_KEYS.GOALS, { dailyHours: 6 });
    file().set(UDS_KEYS.FREE_DAYS, 42);
    const uds = open();
    await uds.ready;
    expect(uds.get(UDS_KEYS.GOALS)).toBeNull();
    expect(uds.get(UDS_KEYS.FREE_DAYS)).toBeNull();
    expect(logs.log).toContain("[uds] hydrated — 0 keys");
  });

  it("settles after 10 s against a hung store, and writes stay readable", async () => {
    vi.useFakeTimers();
    core.storeMode = "hung";
    const uds = open();
    let settled = false;
    void uds.ready.then(() => (settled = true));
    uds.set(UDS_KEYS.GOALS, { dailyHours: 4 });
    expect(uds.get(UDS_KEYS.GOALS)).toEqual({ dailyHours: 4 });
    await vi.advanceTimersByTimeAsync(9_999);
    expect(settled).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(settled).toBe(true);
    expect(logs.warn).toContain("[uds] hydration failed (will fall back to null reads): user-data-store-timeout");
    expect(uds.get(UDS_KEYS.GOALS)).toEqual({ dailyHours: 4 });
    expect(uds.get(UDS_KEYS.PROFILE)).toBeNull();
  });

  it("resolves, never rejects, against a failing store", async () => {
    core.storeMode = "failing";
    const uds = open();
    await expect(uds.ready).resolves.toBeUndefined();
    expect(logs.warn).toContain("[uds] hydration failed (will fall back to null reads): store plugin failure");
    uds.set(UDS_KEYS.PROFILE, { id: "u1" });
    expect(uds.get(UDS_KEYS.PROFILE)).toEqual({ id: "u1" });
    await uds.flushed();
    expect(logs.warn).toContain(`[uds] set('${UDS_KEYS.PROFILE}') disk flush failed: store plugin failure`);
  });
});

describe("writes", () => {
  it("stores the JSON text of the value and removes keys one by one", async () => {
    const uds = open();
    await uds.ready;
    uds.set(UDS_KEYS.REGION_OVERRIDE, "CZ");
    uds.delete(UDS_KEYS.PROFILE);
    await uds.flushed();
    expect(file().get(UDS_KEYS.REGION_OVERRIDE)).toBe('"CZ"');
    expect(core.callsOf("plugin:store|delete").map((c) => c.args?.key)).toEqual([UDS_KEYS.PROFILE]);
  });

  it("clear removes every known key and no other key of the file", async () => {
    for (const key of Object.values(UDS_KEYS)) file().set(key, '"x"');
    file().set("someone-elses-key", '"keep"');
    const uds = open();
    await uds.ready;
    uds.clear();
    await uds.flushed();
    expect([...file().keys()]).toEqual(["someone-elses-key"]);
    for (const key of Object.values(UDS_KEYS)) expect(uds.get(key)).toBeNull();
  });

  it("a value set while the store is still opening is read back in the same tick", () => {
    core.storeMode = "hung";
    const uds = open();
    uds.set(UDS_KEYS.HOLIDAYS, [{ date: "2024-01-01" }]);
    expect(uds.get(UDS_KEYS.HOLIDAYS)).toEqual([{ date: "2024-01-01" }]);
  });
});

describe("a failed hydration never lets a write replace a stored queue", () => {
  it("keeps the stored drafts queue when the first read failed and the page appends", async () => {
    file().set(UDS_KEYS.PENDING_DRAFTS, JSON.stringify([draft("a"), draft("b")]));
    core.storeMode = "failing-reads";
    const uds = open();
    await uds.ready;
    expect(uds.get(UDS_KEYS.PENDING_DRAFTS)).toBeNull();
    // The queue code sees an empty queue and writes a one-entry list.
    uds.set(UDS_KEYS.PENDING_DRAFTS, [draft("c")]);
    await uds.flushed();
    // Reads still fail: nothing may be written over the stored queue.
    expect(JSON.parse(file().get(UDS_KEYS.PENDING_DRAFTS) as string)).toEqual([draft("a"), draft("b")]);

    core.storeMode = "ok";
    uds.set(UDS_KEYS.PENDING_DRAFTS, [draft("c"), draft("d")]);
    await uds.flushed();
    const merged = [draft("a"), draft("b"), draft("c"), draft("d")];
    expect(JSON.parse(file().get(UDS_KEYS.PENDING_DRAFTS) as string)).toEqual(merged);
    expect(uds.get(UDS_KEYS.PENDING_DRAFTS)).toEqual(merged);
  });

  // Each row: the page's free-day changes made before the file could be read, and what the file
  // ends with once they are laid over the stored changes (the page's later operation wins).
  it.each<[string, Record<string, string>, Record<string, string>]>([
    [
      "keeps stored config-queue changes when hydration timed out",
      { "2024-05-02": "remove" },
      { "2024-05-01": "add", "2024-05-02": "remove" },
    ],
    [
      "lets the page's change of the same day win over the stored one",
      { "2024-05-01": "remove" },
      { "2024-05-01": "remove" },
    ],
  ])("%s", async (_name, pageDays, expectedDays) => {
    vi.useFakeTimers();
    file().set(
      UDS_KEYS.CONFIG_QUEUE,
      JSON.stringify({ goals: { dailyHours: 6, updatedAt: "t1" }, freeDays: { "2024-05-01": "add" } }),
    );
    let finishOpen!: () => void;
    const gate = new Promise<void>((r) => (finishOpen = r));
    const uds = createUserDataStore({
      open: async () => {
        await gate;
        return loadStore(USER_DATA_FILE, { defaults: {}, autoSave: true });
      },
    });
    await vi.advanceTimersByTimeAsync(10_000);
    await uds.ready;
    uds.set(UDS_KEYS.CONFIG_QUEUE, { goals: null, freeDays: pageDays });
    finishOpen();
    await vi.advanceTimersByTimeAsync(0);
    await uds.flushed();
    const expected = { goals: { dailyHours: 6, updatedAt: "t1" }, freeDays: expectedDays };
    expect(JSON.parse(file().get(UDS_KEYS.CONFIG_QUEUE) as string)).toEqual(expected);
  });

  it("treats a malformed read answer as a failed read", async () => {
    file().set(UDS_KEYS.PENDING_DRAFTS, JSON.stringify([draft("a")]));
    core.handle("plugin:store|get", () => "not a read answer");
    const uds = open();
    await uds.ready;
    expect(logs.warn.some((w) => w.startsWith("[uds] hydration failed"))).toBe(true);
    uds.set(UDS_KEYS.PENDING_DRAFTS, [draft("b")]);
    await uds.flushed();
    expect(JSON.parse(file().get(UDS_KEYS.PENDING_DRAFTS) as string)).toEqual([draft("a")]);
  });

  it("merges a queue written before hydration read it", async () => {
    file().set(UDS_KEYS.PENDING_DRAFTS, JSON.stringify([draft("a")]));
    const uds = open();
    uds.set(UDS_KEYS.PENDING_DRAFTS, [draft("b")]); // before the file was read
    await uds.flushed();
    expect(uds.get(UDS_KEYS.PENDING_DRAFTS)).toEqual([draft("a"), draft("b")]);
    expect(JSON.parse(file().get(UDS_KEYS.PENDING_DRAFTS) as string)).toEqual([draft("a"), draft("b")]);
  });

  it("replaces a queue the page did read", async () => {
    file().set(UDS_KEYS.PENDING_DRAFTS, JSON.stringify([draft("a")]));
    const uds = open();
    await uds.ready;
    uds.set(UDS_KEYS.PENDING_DRAFTS, []); // the entry was flushed
    await uds.flushed();
    expect(file().get(UDS_KEYS.PENDING_DRAFTS)).toBe("[]");
  });
});

describe("a partly failing store", () => {
  it("leaves the mirror unchanged when one key cannot be read", async () => {
    file().set(UDS_KEYS.GOALS, JSON.stringify({ dailyHours: 6 }));
    file().set(UDS_KEYS.PROFILE, JSON.stringify({ id: "u1" }));
    core.handle("plugin:store|get", (a) => {
      if (a.key === UDS_KEYS.PROFILE) throw "store read failure";
      return { value: file().get(String(a.key)) ?? null, exists: file().has(String(a.key)) };
    });
    core.handle("plugin:store|load", () => 1);
    const uds = open();
    await uds.ready;
    expect(uds.get(UDS_KEYS.GOALS)).toBeNull();
    expect(uds.get(UDS_KEYS.PROFILE)).toBeNull();
  });

  it("still writes a key that is not a queue while reads fail", async () => {
    core.storeMode = "failing-reads";
    const uds = open();
    await uds.ready;
    uds.set(UDS_KEYS.PROFILE, { id: "u1" });
    await uds.flushed();
    expect(file().get(UDS_KEYS.PROFILE)).toBe(JSON.stringify({ id: "u1" }));
  });

  it("keeps a queue it could not read out of the file until it can lay its entries over it", async () => {
    file().set(UDS_KEYS.PENDING_DRAFTS, JSON.stringify([draft("stored")]));
    core.storeMode = "failing-reads";
    const uds = open();
    await uds.ready;
    uds.set(UDS_KEYS.PENDING_DRAFTS, [draft("page")]);
    await uds.flushed();
    expect(file().get(UDS_KEYS.PENDING_DRAFTS)).toBe(JSON.stringify([draft("stored")]));
  });
});
