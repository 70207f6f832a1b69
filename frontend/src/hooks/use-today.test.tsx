import { act, render, screen } from "@testing-library/react";
import { Profiler } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { useToday } from "./use-today";

afterEach(() => vi.useRealTimers());

function Today() {
  return <p>{useToday()}</p>;
}

let commits = 0;
const counted = () => void commits++;

function Probe() {
  return (
    <Profiler id="today" onRender={counted}>
      <Today />
    </Profiler>
  );
}

describe("useToday", () => {
  it("moves to the new day one second after midnight, and not before, without re-rendering within a day", () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date"] });
    vi.setSystemTime(new Date(2026, 11, 16, 23, 58, 30));
    render(<Probe />);
    const settled = commits;
    expect(screen.getByText("2026-12-16")).toBeTruthy();
    // The minute checks before midnight find the same day and change nothing.
    act(() => void vi.advanceTimersByTime(90_000));
    expect(screen.getByText("2026-12-16")).toBeTruthy();
    expect(commits).toBe(settled);
    act(() => void vi.advanceTimersByTime(1_000));
    expect(screen.getByText("2026-12-17")).toBeTruthy();
    // And the timer is set again for the next midnight.
    act(() => void vi.advanceTimersByTime(24 * 3600_000));
    expect(screen.getByText("2026-12-18")).toBeTruthy();
  });

  it("re-reads the day when the window gains focus or the page becomes visible", () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date(2026, 11, 31, 12, 0));
    render(<Probe />);
    // The machine slept through midnight: no timer has fired yet.
    vi.setSystemTime(new Date(2027, 0, 1, 9, 0));
    act(() => void window.dispatchEvent(new Event("focus")));
    expect(screen.getByText("2027-01-01")).toBeTruthy();
    vi.setSystemTime(new Date(2027, 0, 2, 9, 0));
    act(() => void document.dispatchEvent(new Event("visibilitychange")));
    expect(screen.getByText("2027-01-02")).toBeTruthy();
  });

  it("removes every timer and listener when its user goes away", () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date"] });
    const added = vi.spyOn(window, "addEventListener");
    const removed = vi.spyOn(window, "removeEventListener");
    const docAdded = vi.spyOn(document, "addEventListener");
    const docRemoved = vi.spyOn(document, "removeEventListener");
    const { unmount } = render(<Probe />);
    expect(vi.getTimerCount()).toBe(2);
    unmount();
    expect(vi.getTimerCount()).toBe(0);
    const names = (spy: typeof added) =>
      spy.mock.calls.map((c) => c[0]).filter((n) => ["focus", "visibilitychange"].includes(n));
    expect(names(removed)).toEqual(names(added));
    expect(names(docRemoved)).toEqual(names(docAdded));
  });
});
