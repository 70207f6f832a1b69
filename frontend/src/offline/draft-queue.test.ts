import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { UDS_KEYS, udsReady, udsSet } from "../api/uds";
import type { DraftDto } from "../shared/types";
import {
  CHANGED_EVENT,
  enqueueCreate,
  enqueueDelete,
  enqueueUpdate,
  flushDraftQueue,
  mergeDrafts,
  readQueue,
  readSetAsideDrafts,
  resetFlushedIds,
  SET_ASIDE_EVENT,
  type DraftBackend,
  type DraftValues,
} from "./draft-queue";

const T0 = Date.UTC(2026, 0, 5, 9, 0, 0);
const row = (id: string, startedAtMs: number, durationSec = 600, comment: string | null = null): DraftDto => ({
  id,
  startedAtMs,
  durationSec,
  comment,
  createdAt: T0,
});
const values = (startedAtMs: number, durationSec = 600, comment: string | null = null): DraftValues => ({
  startedAtMs,
  durationSec,
  comment,
});

/** A backend that records calls; `failOn` makes the nth call (1-based) fail with `failure`. */
function recorder(
  failOn: number | null = null,
  during?: (n: number) => void,
  failure: unknown = new Error("backend unavailable"),
) {
  const calls: string[] = [];
  let n = 0;
  let next = 1;
  const step = async (label: string) => {
    n += 1;
    calls.push(label);
    during?.(n);
    if (n === failOn) throw failure;
  };
  const api: DraftBackend = {
    createDraft: async (v) => {
      await step(`create ${v.startedAtMs}`);
      return row(`row-${next++}`, v.startedAtMs, v.durationSec, v.comment);
    },
    updateDraft: async (id, v) => step(`update ${id} ${v.durationSec}`),
    deleteDraft: async (id) => step(`delete ${id}`),
  };
  return { api, calls };
}

beforeEach(async () => {
  await udsReady;
  udsSet(UDS_KEYS.PENDING_DRAFTS, []);
  udsSet(UDS_KEYS.DRAFTS_SET_ASIDE, []);
  resetFlushedIds();
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(T0);
});
afterEach(() => vi.useRealTimers());

describe("queue operations", () => {
  // Each row: a sequence of operations on the queue, and the kinds and targets it leaves.
  type Op = (ids: string[]) => void;
  const create: (at: number) => Op = (at) => (ids) => void ids.push(enqueueCreate(values(at)).id);
  const cases: [name: string, ops: Op[], left: string[]][] = [
    ["a pending draft created then deleted leaves nothing", [create(T0), (ids) => enqueueDelete(ids[0])], []],
    [
      "a pending draft edited stays one create with the new values",
      [create(T0), (ids) => enqueueUpdate(ids[0], values(T0, 900))],
      ["create 900"],
    ],
    [
      "two edits of a backend draft keep one update in the first place",
      [
        () => enqueueUpdate("b1", values(T0, 100)),
        () => enqueueDelete("b2"),
        () => enqueueUpdate("b1", values(T0, 200)),
      ],
      ["update b1 200", "delete b2"],
    ],
    [
      "edit then delete of a backend draft leaves only the delete",
      [() => enqueueUpdate("b1", values(T0)), () => enqueueDelete("b1")],
      ["delete b1"],
    ],
    [
      "a backend draft deleted twice leaves one delete",
      [() => enqueueDelete("b1"), () => enqueueDelete("b1")],
      ["delete b1"],
    ],
  ];
  const describeEntry = (e: ReturnType<typeof readQueue>[number]) =>
    e.kind === "create"
      ? `create ${e.durationSec}`
      : e.kind === "update"
        ? `update ${e.targetId} ${e.durationSec}`
        : `delete ${e.targetId}`;

  it.each(cases)("%s", (_name, ops, left) => {
    const ids: string[] = [];
    for (const op of ops) op(ids);
    expect(readQueue().map(describeEntry)).toEqual(left);
  });

  it("announces the new length on every change", () => {
    const seen: number[] = [];
    const listener = (e: Event) => seen.push((e as CustomEvent<number>).detail);
    window.addEventListener(CHANGED_EVENT, listener);
    enqueueCreate(values(T0));
    enqueueDelete("b1");
    window.removeEventListener(CHANGED_EVENT, listener);
    expect(seen).toEqual([1, 2]);
  });
});

describe("mergeDrafts", () => {
  const cases: [name: string, queuedStarts: number[], backend: DraftDto[], states: string[]][] = [
    ["a twin row 999 ms away is the same draft", [T0], [row("b1", T0 + 999)], ["b1 synced"]],
    ["a row 1000 ms away is another draft", [T0], [row("b1", T0 + 1000)], ["b1 synced", "pending pending_create"]],
    [
      "two identical creates and one twin row show one of each",
      [T0, T0],
      [row("b1", T0)],
      ["b1 synced", "pending pending_create"],
    ],
  ];
  it.each(cases)("%s", (_name, starts, backend, states) => {
    for (const at of starts) enqueueCreate(values(at));
    expect(
      mergeDrafts(backend).map((m) => `${m.draft.id.startsWith("pending:") ? "pending" : m.draft.id} ${m.syncState}`),
    ).toEqual(states);
  });

  it("lays a queued update over its row and hides a queued delete", () => {
    enqueueUpdate("b1", values(T0, 1200, "edited"));
    enqueueDelete("b2");
    const merged = mergeDrafts([row("b1", T0), row("b2", T0 + 5000)]);
    expect(merged).toEqual([{ draft: { ...row("b1", T0, 1200, "edited") }, syncState: "pending_update" }]);
  });
});

describe("flushDraftQueue", () => {
  it("stops at a failing second entry and keeps it and everything after", async () => {
    enqueueCreate(values(T0));
    enqueueUpdate("b1", values(T0, 100));
    enqueueDelete("b2");
    const { api, calls } = recorder(2);
    const seen: number[] = [];
    const listener = (e: Event) => seen.push((e as CustomEvent<number>).detail);
    window.addEventListener(CHANGED_EVENT, listener);
    await expect(flushDraftQueue(api)).resolves.toBe(true);
    window.removeEventListener(CHANGED_EVENT, listener);
    expect(calls).toEqual([`create ${T0}`, "update b1 100"]);
    expect(readQueue().map((e) => e.kind)).toEqual(["update", "delete"]);
    expect(seen.at(-1)).toBe(2);
  });

  it("removes the flushed entry by identity when an earlier one was added meanwhile", async () => {
    enqueueUpdate("b1", values(T0, 100));
    // While the first call is in flight another page-side change lands before it in the file.
    const { api, calls } = recorder(null, (n) => {
      if (n === 1) udsSet(UDS_KEYS.PENDING_DRAFTS, [{ kind: "delete", targetId: "b9", queuedAt: 1 }, ...readQueue()]);
    });
    await flushDraftQueue(api);
    // The delete of b9 was not the entry sent: it is sent next instead of being dropped unsent.
    expect(calls).toEqual(["update b1 100", "delete b9"]);
    expect(readQueue()).toEqual([]);
  });

  it("keeps a change made to the head while it was in flight", async () => {
    const cases: [name: string, change: (pendingId: string) => void, calls: string[]][] = [
      ["edited", (id) => enqueueUpdate(id, values(T0, 1500)), [`create ${T0}`, "update row-1 1500"]],
      ["deleted", (id) => enqueueDelete(id), [`create ${T0}`, "delete row-1"]],
    ];
    for (const [name, change, expected] of cases) {
      udsSet(UDS_KEYS.PENDING_DRAFTS, []);
      const pending = enqueueCreate(values(T0));
      const { api, calls } = recorder(null, (n) => {
        if (n === 1) change(pending.id);
      });
      await flushDraftQueue(api);
      expect(calls, name).toEqual(expected);
      expect(readQueue(), name).toEqual([]);
    }
  });

  it("sends a change of an already flushed pending id to its new row", async () => {
    const pending = enqueueCreate(values(T0));
    const { api, calls } = recorder();
    await flushDraftQueue(api);
    enqueueDelete(pending.id);
    await flushDraftQueue(api);
    expect(calls).toEqual([`create ${T0}`, "delete row-1"]);
  });

  // What the backend answered decides: a refusal for good is set aside, anything that may pass stops.
  const answered = (status: number, message = "refused") => ({ code: "X", message, details: null, hint: null, status });
  it.each([
    ["a row-policy refusal (403)", true, answered(403)],
    ["a check the row breaks (400)", true, answered(400)],
    ["a conflict (409)", true, answered(409)],
    ["an expired session (401)", false, answered(401)],
    ["a timeout (408)", false, answered(408)],
    ["too many requests (429)", false, answered(429)],
    ["a server error (500)", false, answered(500)],
    ["no answer at all", false, new TypeError("Failed to fetch")],
    ["no session", false, new Error("Not signed in")],
  ] as const)("a head failing with %s is set aside: %s", async (_name, setAside, failure) => {
    enqueueCreate(values(T0, 100));
    enqueueUpdate("b1", values(T0, 200));
    enqueueDelete("b2");
    const { api, calls } = recorder(1, undefined, failure);
    const seen: unknown[] = [];
    const listener = (e: Event) => seen.push((e as CustomEvent).detail);
    window.addEventListener(SET_ASIDE_EVENT, listener);
    await flushDraftQueue(api);
    window.removeEventListener(SET_ASIDE_EVENT, listener);
    if (setAside) {
      expect(calls).toEqual([`create ${T0}`, "update b1 200", "delete b2"]);
      expect(readQueue()).toEqual([]);
      expect(readSetAsideDrafts().map((k) => [k.entry.kind, k.reason])).toEqual([["create", "refused"]]);
      expect(seen).toEqual([readSetAsideDrafts()]);
    } else {
      expect(calls).toEqual([`create ${T0}`]);
      expect(readQueue().map((e) => e.kind)).toEqual(["create", "update", "delete"]);
      expect(readSetAsideDrafts()).toEqual([]);
      expect(seen).toEqual([]);
    }
  });

  it("sends a set-aside draft again once the user edits it, and forgets it once deleted", async () => {
    const pending = enqueueCreate(values(T0, 100));
    const other = enqueueCreate(values(T0 + 60_000, 100));
    const refusing = recorder(null, (n) => {
      throw answered(400, `refused ${n}`);
    });
    await flushDraftQueue(refusing.api);
    expect(readSetAsideDrafts()).toHaveLength(2);
    enqueueUpdate(pending.id, values(T0, 300));
    expect(readQueue().map((e) => e.kind === "create" && [e.clientId, e.durationSec])).toEqual([
      [pending.id.slice("pending:".length), 300],
    ]);
    enqueueDelete(other.id);
    expect(readSetAsideDrafts()).toEqual([]);
    const { api, calls } = recorder();
    await flushDraftQueue(api);
    expect(calls).toEqual([`create ${T0}`]);
  });

  it("runs one flush at a time", async () => {
    enqueueCreate(values(T0));
    const { api } = recorder();
    const first = flushDraftQueue(api);
    await expect(flushDraftQueue(api)).resolves.toBe(false);
    await expect(first).resolves.toBe(true);
  });
});

describe("a draft's comment through its edits", () => {
  // Each row: the comment the draft has, the comments the edits give (undefined: none given), and
  // the comment the page shows and the backend ends with.
  const cases: [
    name: string,
    pending: boolean,
    before: string | null,
    edits: (string | null | undefined)[],
    after: string | null,
  ][] = [
    ["a pending draft edited without a comment keeps it", true, "note", [undefined], "note"],
    ["a pending draft's comment cleared", true, "note", [null], null],
    ["a backend draft edited without a comment keeps it", false, "note", [undefined], "note"],
    ["a backend draft edited twice keeps the comment the first edit gave", false, "note", ["new", undefined], "new"],
    ["a backend draft's comment cleared", false, "note", [undefined, null], null],
  ];
  it.each(cases)("%s", async (_name, pending, before, edits, after) => {
    let stored: DraftDto = row("row-1", T0, 600, before);
    const api: DraftBackend = {
      createDraft: async (v) => (stored = row("row-1", v.startedAtMs, v.durationSec, v.comment)),
      updateDraft: async (_id, v) => void (stored = { ...stored, ...v }),
      deleteDraft: async () => undefined,
    };
    const id = pending ? enqueueCreate(values(T0, 600, before)).id : "row-1";
    edits.forEach((comment, n) =>
      enqueueUpdate(id, { startedAtMs: T0, durationSec: 700 + n, ...(comment === undefined ? {} : { comment }) }),
    );
    const shown = mergeDrafts(pending ? [] : [stored]);
    expect(shown.map((m) => m.draft.comment)).toEqual([after]);
    await flushDraftQueue(api);
    expect(readQueue()).toEqual([]);
    expect(stored.comment).toBe(after);
    expect(stored.durationSec).toBe(700 + edits.length - 1);
  });
});
