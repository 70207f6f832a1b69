import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeCore } from "../test/fake-core";
import { queryWrapper } from "../test/query-wrapper";
import { RANGE_CACHE_POLL_MS, useWorklogEntries } from "./queries";

let core: FakeCore;
beforeEach(() => {
  core = new FakeCore().install();
  core.handle("get_current_user", () => ({ accountId: "acc-1", displayName: "Me", avatarDataUrl: null }));
});
afterEach(() => vi.useRealTimers());

describe("a range whose background reload is still under way", () => {
  const start = new Date(Date.UTC(2026, 0, 5));
  const end = new Date(Date.UTC(2026, 0, 6) - 1);

  it("is asked again soon even when no progress event follows the answer", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: false });
    let calls = 0;
    core.handle("get_worklog_range", () => ({
      issues: [],
      entries: [],
      partial: false,
      fromCache: false,
      offlineUncached: false,
      revalidating: ++calls === 1,
    }));
    const { wrapper } = queryWrapper();
    const { result } = renderHook(() => useWorklogEntries("2026-01-05", "2026-01-05", start, end), { wrapper });
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1000);
    });
    expect(calls).toBe(1);
    expect(result.current.isLoading).toBe(true);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(RANGE_CACHE_POLL_MS);
    });
    expect(calls).toBe(2);
    expect(result.current.isLoading).toBe(false);
  });
});
