import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeCore } from "../test/fake-core";
import { queryWrapper } from "../test/query-wrapper";
import { useRunningTimerNote } from "./use-running-timer-note";
import { REINDEX_INTERVAL_MS, useSyncProgress } from "./use-sync-progress";

let core: FakeCore;
beforeEach(() => {
  vi.useFakeTimers();
  core = new FakeCore().install();
});
afterEach(() => vi.useRealTimers());

describe("useRunningTimerNote", () => {
  it("sends one comment 400 ms after the last key, and null for a blank note", async () => {
    const { result } = renderHook(() => useRunningTimerNote(null, true));
    act(() => result.current.onFocus());
    for (const text of ["a", "ab", "abc"]) act(() => result.current.setNote(text));
    await act(async () => void (await vi.advanceTimersByTimeAsync(399)));
    expect(core.callsOf("update_timer_comment")).toEqual([]);
    await act(async () => void (await vi.advanceTimersByTimeAsync(1)));
    expect(core.callsOf("update_timer_comment").map((c) => c.args)).toEqual([{ comment: "abc" }]);
    act(() => result.current.setNote("   "));
    act(() => result.current.flush());
    expect(core.callsOf("update_timer_comment").at(-1)?.args).toEqual({ comment: null });
  });

  it("shows nothing while no timer runs", () => {
    const { result } = renderHook(() => useRunningTimerNote("left over", false));
    expect(result.current.note).toBe("");
  });
});

describe("useSyncProgress", () => {
  const status = (cachedCount: number) => () => ({ isSyncing: false, lastSyncedAt: null, cachedCount, error: null });

  it.each([
    ["starts a re-index at once with an empty cache", 0, 1],
    ["waits with a filled cache", 50, 0],
  ])("%s", async (_name, cached, runs) => {
    core.handle("get_sync_status", status(cached));
    const { wrapper } = queryWrapper();
    renderHook(() => useSyncProgress(), { wrapper });
    await act(async () => void (await vi.advanceTimersByTimeAsync(10)));
    expect(core.callsOf("refresh_cache")).toHaveLength(runs);
    await act(async () => void (await vi.advanceTimersByTimeAsync(REINDEX_INTERVAL_MS)));
    expect(core.callsOf("refresh_cache")).toHaveLength(runs + 1);
  });

  it("ends a failed run with its error and allows the next", async () => {
    core.handle("get_sync_status", status(5));
    core.handle("refresh_cache", () => {
      throw "API error (401): Unauthorized";
    });
    const { wrapper } = queryWrapper();
    const { result } = renderHook(() => useSyncProgress(), { wrapper });
    await act(async () => {
      result.current.trigger();
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(result.current).toMatchObject({ isSyncing: false, error: "API error (401): Unauthorized" });
    act(() => result.current.trigger());
    expect(core.callsOf("refresh_cache")).toHaveLength(2);
  });
});
