// The timeline's pointer rules on a canvas 990 px wide: the day 05:30-22:00 at one pixel a minute.
import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { LogEntry } from "../../../shared/types";
import { queryWrapper } from "../../../test/query-wrapper";
import { DayTimeline, type DayTimelineProps } from "./day-timeline";
import { localTimeOnDay } from "./geometry";

const DAY = "2026-12-16";
const WIDTH = 990;
const BLOCK_Y = 20;

const at = (clock: string) => {
  const [h, m] = clock.split(":").map(Number);
  return localTimeOnDay(DAY, h, m);
};
/** The canvas x of a local time of the day. */
const x = (clock: string) => (at(clock) - at("05:30")) / 60_000;

function worklog(id: string, key: string, range: string): LogEntry {
  const [s, e] = range.split("-");
  return {
    kind: "jira",
    issue: { issueKey: key, issueId: `i-${key}`, summary: "Work" },
    entry: {
      id,
      issueId: `i-${key}`,
      authorAccountId: "me",
      started: "",
      timeSpentSeconds: (at(e) - at(s)) / 1000,
      comment: null,
    },
    started: new Date(at(s)),
  };
}

function draft(id: string, range: string): LogEntry {
  const [s, e] = range.split("-");
  return {
    kind: "draft",
    draft: { id, startedAtMs: at(s), durationSec: (at(e) - at(s)) / 1000, comment: null, createdAt: 0 },
    started: new Date(at(s)),
    syncState: "synced",
  };
}

function setup(entries: LogEntry[], overrides: Partial<DayTimelineProps> = {}) {
  const props: DayTimelineProps = {
    day: DAY,
    entries,
    selectedEntryId: null,
    inserting: null,
    onGapClick: vi.fn(),
    onBlockSelect: vi.fn(),
    onArrowClick: vi.fn(),
    onOverlapFix: vi.fn(),
    onHaptic: vi.fn(),
    ...overrides,
  };
  const { wrapper } = queryWrapper();
  const view = render(<DayTimeline {...props} />, { wrapper });
  const canvas = screen.getByLabelText("Day timeline", { selector: "canvas" });
  // Each gesture is followed by a frame, which brings the label up to date.
  const frame = () => act(() => void vi.advanceTimersByTime(20));
  const pointer = (type: "pointerDown" | "pointerMove" | "pointerUp", clock: string, y = BLOCK_Y) => {
    act(() => {
      fireEvent[type](canvas, { clientX: x(clock), clientY: y, button: 0, pointerId: 1 });
    });
    frame();
  };
  const click = (clock: string) => {
    pointer("pointerDown", clock);
    pointer("pointerUp", clock);
  };
  const shift = (down: boolean) => {
    act(() => void fireEvent[down ? "keyDown" : "keyUp"](window, { key: "Shift" }));
    frame();
  };
  const label = () => screen.getByTestId("timeline-label").textContent;
  return { props, view, canvas, pointer, click, shift, label };
}

beforeEach(() => {
  vi.useFakeTimers({
    toFake: ["setTimeout", "clearTimeout", "requestAnimationFrame", "cancelAnimationFrame", "performance"],
  });
  vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockReturnValue({
    x: 0,
    y: 0,
    left: 0,
    top: 0,
    width: WIDTH,
    height: 63,
    right: WIDTH,
    bottom: 63,
    toJSON: () => ({}),
  });
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const TWO_HOUR_GAP = [worklog("w1", "PROJ-1", "09:00-10:00"), worklog("w2", "PROJ-2", "12:00-13:00")];

describe("pointer gestures", () => {
  it("a press held 80 ms without moving hands on what a quick click does", () => {
    const quick = setup(TWO_HOUR_GAP);
    quick.click("11:00");
    expect(quick.props.onGapClick).toHaveBeenCalledWith(at("10:00"), at("12:00"));
    quick.view.unmount();

    const held = setup(TWO_HOUR_GAP);
    held.pointer("pointerDown", "11:00");
    act(() => void vi.advanceTimersByTime(80));
    act(() => void vi.advanceTimersByTime(20));
    expect(held.props.onHaptic).toHaveBeenCalledWith("levelChange");
    expect(held.label()).toBe("Drawing…");
    held.pointer("pointerUp", "11:00");
    expect(held.props.onGapClick).toHaveBeenCalledTimes(1);
    expect(held.props.onGapClick).toHaveBeenCalledWith(at("10:00"), at("12:00"));
  });

  it("a drag from a gap stops at the edge of the block it runs into", () => {
    const t = setup(TWO_HOUR_GAP);
    t.pointer("pointerDown", "11:00");
    t.pointer("pointerMove", "11:30");
    expect(t.label()).toBe("11:00 – 11:30 · 30m");
    t.pointer("pointerMove", "14:00");
    expect(t.label()).toBe("11:00 – 12:00 · 1h");
    t.pointer("pointerUp", "14:00");
    expect(t.props.onGapClick).toHaveBeenCalledExactlyOnceWith(at("11:00"), at("12:00"));
  });

  it("a drag that leaves the canvas is cancelled and hands nothing on", () => {
    const t = setup(TWO_HOUR_GAP);
    t.pointer("pointerDown", "11:00");
    t.pointer("pointerMove", "11:30");
    t.pointer("pointerMove", "11:30", 200);
    t.pointer("pointerUp", "11:30");
    expect(t.props.onGapClick).not.toHaveBeenCalled();
  });

  it("with Shift a click in a gap hands nothing on, while a drag still does", () => {
    const t = setup(TWO_HOUR_GAP);
    t.shift(true);
    t.click("11:00");
    expect(t.props.onGapClick).not.toHaveBeenCalled();
    t.pointer("pointerDown", "10:30");
    t.pointer("pointerMove", "11:15");
    t.pointer("pointerUp", "11:15");
    expect(t.props.onGapClick).toHaveBeenCalledExactlyOnceWith(at("10:30"), at("11:15"));
  });

  it("Shift-click at a block's left end extends it to its neighbour; the day's first block has no left extension", () => {
    const t = setup([worklog("w1", "PROJ-1", "09:00-10:00"), worklog("w2", "PROJ-2", "10:30-11:30")]);
    t.shift(true);
    t.pointer("pointerMove", "10:32");
    expect(t.label()).toBe("PROJ-2 · 10:30 – 11:30 · 1h  10:00 – 11:30 · 1h 30m");
    t.click("10:32");
    expect(t.props.onArrowClick).toHaveBeenCalledExactlyOnceWith("w2", at("10:00"), at("11:30"));
    t.click("09:02");
    expect(t.props.onArrowClick).toHaveBeenCalledTimes(1);
    expect(t.props.onBlockSelect).toHaveBeenCalledWith("w1");
  });

  it("a cluster shows its count on hover and Shift-click lays its entries end to end", () => {
    const t = setup([worklog("w1", "PROJ-1", "09:00-10:00"), worklog("w2", "PROJ-2", "09:00-09:30")]);
    t.pointer("pointerMove", "09:45");
    expect(t.label()).toBe("2 overlapping entries");
    expect(screen.getByRole("tooltip").textContent).toContain("PROJ-2 · 09:00–09:30 · 30m");
    t.shift(true);
    expect(t.label()).toBe("Fix 2 overlapping entries · click to apply");
    expect(screen.getByRole("tooltip").textContent).toContain("PROJ-1 · 09:00–10:00 · 1h → 09:00–09:40 · 40m");
    t.click("09:45");
    expect(t.props.onOverlapFix).toHaveBeenCalledExactlyOnceWith([
      { entryId: "w1", newStartMs: at("09:00"), newEndMs: at("09:40") },
      { entryId: "w2", newStartMs: at("09:40"), newEndMs: at("10:00") },
    ]);
  });

  it("a cluster holding a draft offers no overlap fix", () => {
    const t = setup([worklog("w1", "PROJ-1", "09:00-10:00"), draft("d1", "09:00-09:30")]);
    t.shift(true);
    t.pointer("pointerMove", "09:45");
    expect(t.label()).toBe("2 overlapping entries");
    expect(screen.getByRole("tooltip").textContent).toContain("Tracking · 09:00–09:30 · 30m");
    t.click("09:45");
    expect(t.props.onOverlapFix).not.toHaveBeenCalled();
  });

  it("a click on the selected block, whose row lost focus on the press, leaves it unselected", () => {
    const t = setup(TWO_HOUR_GAP, { selectedEntryId: "w1" });
    t.pointer("pointerDown", "09:30");
    // The row's blur clears the selection before the release.
    t.view.rerender(<DayTimeline {...t.props} selectedEntryId={null} />);
    t.pointer("pointerUp", "09:30");
    expect(t.props.onBlockSelect).not.toHaveBeenCalled();
    t.click("12:30");
    expect(t.props.onBlockSelect).toHaveBeenCalledExactlyOnceWith("w2");
  });

  it("while an entry is being typed a click in a gap does nothing, a drag still hands on a range", () => {
    const t = setup(TWO_HOUR_GAP, { inserting: { dateStr: DAY, startTime: "14:00", endTime: "15:00" } });
    t.click("11:00");
    expect(t.props.onGapClick).not.toHaveBeenCalled();
    t.pointer("pointerDown", "10:30");
    t.pointer("pointerMove", "11:00");
    t.pointer("pointerUp", "11:00");
    expect(t.props.onGapClick).toHaveBeenCalledExactlyOnceWith(at("10:30"), at("11:00"));
  });
});

describe("label and tooltip", () => {
  it("shows keys as text, never as markup", () => {
    const key = '<img src=x onerror="alert(1)">';
    const t = setup([worklog("w1", key, "09:00-10:00"), worklog("w2", "<b>X</b>", "09:10-10:00")]);
    t.pointer("pointerMove", "09:30");
    expect(screen.getByRole("tooltip").textContent).toContain(`${key} · 09:00–10:00 · 1h`);
    t.pointer("pointerMove", "11:00");
    expect(t.view.container.querySelector("img, b")).toBeNull();
  });

  it("a refused write is reported and the block is drawn where the stored entry is", async () => {
    const refused = Promise.reject(new Error("Error: Worklog refused by Jira"));
    const onArrowClick = vi.fn(() => refused);
    const t = setup([worklog("w1", "PROJ-1", "09:00-10:00"), worklog("w2", "PROJ-2", "10:30-11:30")], {
      onArrowClick,
    });
    t.shift(true);
    t.click("10:32");
    await act(async () => {
      await refused.catch(() => undefined);
    });
    expect(screen.getByText("Worklog refused by Jira")).toBeTruthy();
    t.shift(false);
    t.pointer("pointerMove", "10:45");
    expect(t.label()).toBe("PROJ-2 · 10:30 – 11:30 · 1h");
  });
});

describe("frames", () => {
  it("requests animation frames only while a tween runs", () => {
    const raf = vi.spyOn(window, "requestAnimationFrame");
    const t = setup(TWO_HOUR_GAP);
    act(() => void vi.advanceTimersByTime(1000));
    raf.mockClear();
    act(() => void vi.advanceTimersByTime(2000));
    expect(raf).not.toHaveBeenCalled();

    t.pointer("pointerMove", "11:00");
    act(() => void vi.advanceTimersByTime(50));
    expect(raf.mock.calls.length).toBeGreaterThan(1);
    act(() => void vi.advanceTimersByTime(500));
    raf.mockClear();
    act(() => void vi.advanceTimersByTime(2000));
    expect(raf).not.toHaveBeenCalled();
  });
});
