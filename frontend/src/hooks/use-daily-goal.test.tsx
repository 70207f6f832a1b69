import { act, renderHook, waitFor } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { FakeCore } from "../test/fake-core";
import { useDailyGoalHours } from "./use-daily-goal";

describe("the core's daily goal", () => {
  it.each([
    ["a stored goal", () => 6, 6],
    ["a goal of 0", () => 0, 0],
    ["no stored goal", () => null, 8],
    ["a failing read", () => Promise.reject("database is locked"), 8],
  ])("%s from the core", async (_, answer, hours) => {
    const core = new FakeCore().install();
    core.handle("get_daily_goal", answer);
    const { result } = renderHook(() => useDailyGoalHours());
    await waitFor(() => expect(core.callsOf("get_daily_goal")).toHaveLength(1));
    await act(async () => await Promise.resolve());
    expect(result.current).toBe(hours);
  });

  it("follows a changed goal and ignores a change to 0", async () => {
    const core = new FakeCore().install();
    core.handle("get_daily_goal", () => 6);
    const { result } = renderHook(() => useDailyGoalHours());
    await waitFor(() => expect(result.current).toBe(6));
    act(() => core.emit("daily-goal-changed", 5));
    expect(result.current).toBe(5);
    act(() => core.emit("daily-goal-changed", 0));
    expect(result.current).toBe(5);
  });
});
