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

/** A range's answer whose background reload runs on the first call only. */
const reloadingOnce = (issues: unknown[], entries: unknown[]) => {
  let calls = 0;
  const answer = () => ({
    issues,
    entries,
    partial: false,
    fromCache: false,
    offlineUncached: false,
    revalidating: ++calls === 1,
  });
  return { answer, calls: () => calls };
};

describe("a range whose background reload is still under way", () => {
  const start = new Date(Date.UTC(2026, 0, 5));
  const end = new Date(Date.UTC(2026, 0, 6) - 1);

  it("is asked again soon even when no progress event follows the answer", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: false });
    const range = reloadingOnce([], []);
    core.handle("get_worklog_range", range.answer);
    const { wrapper } = queryWrapper();
    const { result } = renderHook(() => useWorklogEntries("2026-01-05", "2026-01-05", start, end), { wrapper });
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1000);
    });
    expect(range.calls()).toBe(1);
    expect(result.current.isLoading).toBe(true);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(RANGE_CACHE_POLL_MS);
    });
    expect(range.calls()).toBe(2);
    expect(result.current.isLoading).toBe(false);
  });

  it("keeps the same entries when the reload ends with the same worklogs, so nothing is drawn again", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: false });
    const range = reloadingOnce(
      [{ issueId: "10001", issueKey: "PROJ-1", summary: "One", statusCategory: "indeterminate" }],
      [
        {
          id: "9001",
          issueId: "10001",
          issueKey: "PROJ-1",
          started: "2026-01-05T09:00:00.000+0000",
          timeSpentSeconds: 1800,
          authorAccountId: "acc-1",
        },
      ],
    );
    core.handle("get_worklog_range", range.answer);
    const { wrapper } = queryWrapper();
    const { result } = renderHook(() => useWorklogEntries("2026-01-05", "2026-01-05", start, end), { wrapper });
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1000);
    });
    const first = result.current.entries;
    expect(first).toHaveLength(1);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(RANGE_CACHE_POLL_MS);
    });
    expect(range.calls()).toBe(2);
    expect(result.current.entries).toBe(first);
  });
});
