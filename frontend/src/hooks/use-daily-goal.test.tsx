import { act, render, renderHook, waitFor } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { FakeCore } from "../test/fake-core";
import { queryWrapper } from "../test/query-wrapper";
import { QK } from "./query-keys";
import { useDailyGoal, useDailyGoalHours, useSetDailyGoal } from "./use-daily-goal";

// What each caller makes of the core's answer: the main window's 8 h fallback and a raw reading.
const raw = (hours: number | null | undefined) => (hours === undefined ? "unknown" : hours);

describe("the core's daily goal", () => {
  it.each([
    ["a stored goal", () => 6, 6, 6],
    ["a goal of 0", () => 0, 0, 0],
    ["no stored goal", () => null, 8, null],
    ["a failing read", () => Promise.reject("database is locked"), 8, "unknown"],
  ])("%s from the core", async (_, answer, hours, read) => {
    const core = new FakeCore().install();
    core.handle("get_daily_goal", answer);
    const { client, wrapper } = queryWrapper();
    const { result } = renderHook(() => [useDailyGoalHours(), useDailyGoal(raw)] as const, { wrapper });
    await waitFor(() => expect(client.getQueryState(QK.dailyGoal)?.fetchStatus).toBe("idle"));
    await waitFor(() => expect(result.current).toEqual([hours, read]));
    expect(core.callsOf("get_daily_goal")).toHaveLength(1);
  });

  it("is read once for every view of the window, and a failed read again by the next view", async () => {
    const core = new FakeCore().install();
    let fail = true;
    core.handle("get_daily_goal", () => (fail ? Promise.reject("database is locked") : 7));
    const { wrapper } = queryWrapper();
    function Goal({ name }: { name: string }) {
      return <span>{`${name} ${useDailyGoalHours()}`}</span>;
    }
    const page = render(
      <>
        <Goal name="goals" />
        <Goal name="calendar" />
      </>,
      { wrapper },
    );
    await waitFor(() => expect(core.callsOf("get_daily_goal")).toHaveLength(1));
    expect(page.getByText("goals 8")).toBeTruthy();
    fail = false;
    page.rerender(
      <>
        <Goal name="goals" />
        <Goal name="calendar" />
        <Goal name="settings" />
      </>,
    );
    expect(await page.findByText("settings 7")).toBeTruthy();
    expect(page.getByText("goals 7")).toBeTruthy();
    expect(core.callsOf("get_daily_goal")).toHaveLength(2);
  });

  it("follows a changed goal and ignores a change to 0 in the main window", async () => {
    const core = new FakeCore().install();
    core.handle("get_daily_goal", () => 6);
    const { client, wrapper } = queryWrapper();
    const { result } = renderHook(() => useDailyGoalHours(), { wrapper });
    await waitFor(() => expect(result.current).toBe(6));
    act(() => core.emit("daily-goal-changed", 5));
    await waitFor(() => expect(result.current).toBe(5));
    act(() => core.emit("daily-goal-changed", 0));
    expect(client.getQueryData(QK.dailyGoal)).toBe(5);
    expect(core.callsOf("get_daily_goal")).toHaveLength(1);
  });

  it("keeps goals set while the first read is on its way, and stores them in the order set", async () => {
    const core = new FakeCore().install();
    let answer: (hours: number | null) => void = () => {};
    core.handle("get_daily_goal", () => new Promise<number | null>((resolve) => (answer = resolve)));
    const stored: number[] = [];
    let first = true;
    core.handle("set_daily_goal", (args) => {
      // The first write is the slowest: the later ones must still land after it.
      const hours = (args as { hours: number }).hours;
      const delay = first ? 30 : 0;
      first = false;
      return new Promise<null>((resolve) =>
        setTimeout(() => {
          stored.push(hours);
          resolve(null);
        }, delay),
      );
    });
    const { wrapper } = queryWrapper();
    const { result } = renderHook(() => [useDailyGoal(raw), useSetDailyGoal()] as const, { wrapper });
    await waitFor(() => expect(core.callsOf("get_daily_goal")).toHaveLength(1));
    let writes: Promise<null>[] = [];
    act(() => {
      writes = [9, 10, 11].map((hours) => result.current[1](hours));
    });
    act(() => answer(null));
    await act(() => Promise.all(writes));
    expect(result.current[0]).toBe(11);
    expect(stored).toEqual([9, 10, 11]);
  });
});
