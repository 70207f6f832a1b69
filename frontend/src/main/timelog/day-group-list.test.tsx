// A period's day groups: about a screen of rows drawn at once, counted by rows rather than days,
// the other days boxes that one shared observer draws as they come near the visible part, and
// the selected entry's day always drawn.
import { act, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { entryId } from "../../shared/helpers";
import type { LogEntry } from "../../shared/types";
import { DAYS_PER_STEP, DayGroupList, eagerGroups } from "./day-group-list";
import { groupByDay } from "./entries";
import { installCore, ISSUES, mountInMain, worklog } from "./timelog-world";
import { ROW_ESTIMATE_PX } from "./windowed-rows";

/** Days back from 16 December 2026, each holding the given number of worklogs. */
const days = (counts: number[]) =>
  groupByDay(
    counts.flatMap((n, d) =>
      Array.from({ length: n }, (_, i): LogEntry => {
        const started = new Date(2026, 11, 16 - d, 8, i);
        return { kind: "jira", issue: ISSUES[0], entry: worklog(ISSUES[0], started, 60), started };
      }),
    ),
  );

describe("the day groups drawn at once", () => {
  const screen = 16 * ROW_ESTIMATE_PX;
  it.each([
    ["days of ten rows: the two that hold a screen", [10, 10, 10, 10], 2],
    ["a day of thirty rows alone", [30, 1, 1], 1],
    ["days of one row: a screen of them", Array.from({ length: 40 }, () => 1), 16],
    ["fewer rows than a screen: every day", [2, 3], 2],
    ["a short first day and a long second", [1, 40, 5], 2],
  ])("%s", (_name, counts, drawn) => {
    expect(eagerGroups(days(counts), screen)).toBe(drawn);
  });
});

// Every observer made, and what each watches; `near` brings elements within its margin.
class FakeObserver {
  static made: FakeObserver[] = [];
  watched = new Set<Element>();
  constructor(
    private readonly told: IntersectionObserverCallback,
    readonly options?: IntersectionObserverInit,
  ) {
    FakeObserver.made.push(this);
  }
  observe(el: Element) {
    this.watched.add(el);
  }
  unobserve(el: Element) {
    this.watched.delete(el);
  }
  disconnect() {
    this.watched.clear();
  }
  near(els: Element[]) {
    // Within the margin, below the window: drawn in a render that yields, which act() runs.
    const below = { top: window.innerHeight + 1, bottom: window.innerHeight + 100 } as DOMRectReadOnly;
    const seen = els.map(
      (target) => ({ target, isIntersecting: true, boundingClientRect: below }) as IntersectionObserverEntry,
    );
    this.told(seen, this as unknown as IntersectionObserver);
  }
}

describe("the boxed days", () => {
  const original = globalThis.IntersectionObserver;
  beforeEach(() => {
    FakeObserver.made = [];
    globalThis.IntersectionObserver = FakeObserver as unknown as typeof IntersectionObserver;
    Object.defineProperty(window, "innerHeight", { configurable: true, value: 16 * ROW_ESTIMATE_PX });
  });
  afterEach(() => {
    globalThis.IntersectionObserver = original;
  });

  const mount = (groups: ReturnType<typeof days>, selectedId: string | null = null) => {
    installCore();
    const noop = () => undefined;
    return mountInMain(
      <DayGroupList groups={groups} selectedId={selectedId} clickPulse={0} inFlight={[]} onFocusChange={noop} />,
    );
  };
  const group = (day: string) => document.querySelector<HTMLElement>(`[data-day-group="${day}"]`)!;
  const rowsIn = (day: string) => group(day).querySelectorAll("[data-entry-id]").length;

  it("are boxes of their expected height, watched by one observer that draws each as it comes near", () => {
    const groups = days(Array.from({ length: 12 }, () => 10));
    mount(groups);
    expect(groups.map((g) => rowsIn(g.day))).toEqual([10, 10, ...Array.from({ length: 10 }, () => 0)]);
    expect(group(groups[2].day).style.minHeight).toBe(`${28 + 10 * ROW_ESTIMATE_PX}px`);
    expect(FakeObserver.made).toHaveLength(1);
    const [observer] = FakeObserver.made;
    expect([...observer.watched]).toEqual(groups.slice(2).map((g) => group(g.day)));

    act(() => observer.near([group(groups[2].day), group(groups[3].day)]));
    expect(rowsIn(groups[2].day)).toBe(10);
    expect(rowsIn(groups[3].day)).toBe(10);
    expect(rowsIn(groups[4].day)).toBe(0);
    expect(group(groups[2].day).style.minHeight).toBe("");
    // A drawn day is no longer watched.
    expect(observer.watched.size).toBe(8);
  });

  it("beyond the first step are placed a step at a time, their space kept below until then", async () => {
    const count = DAYS_PER_STEP * 2 + 3;
    const groups = days(Array.from({ length: count }, () => 1));
    mount(groups);
    const placed = () => document.querySelectorAll("[data-day-group]").length;
    expect(placed()).toBe(DAYS_PER_STEP);
    const space = document.querySelector<HTMLElement>("[data-later-days]");
    expect(space?.style.height).toBe(`${(count - DAYS_PER_STEP) * (28 + ROW_ESTIMATE_PX + 20)}px`);
    await waitFor(() => expect(placed()).toBe(count));
    expect([...document.querySelectorAll<HTMLElement>("[data-day-group]")].map((g) => g.dataset.dayGroup)).toEqual(
      groups.map((g) => g.day),
    );
    expect(document.querySelector("[data-later-days]")).toBeNull();
  });

  it("places the selected entry's day at once, however far down", () => {
    const groups = days(Array.from({ length: DAYS_PER_STEP * 3 }, () => 1));
    const far = groups[DAYS_PER_STEP * 2 + 5];
    mount(groups, entryId(far.entries[0]));
    expect(rowsIn(far.day)).toBe(1);
  });

  it("draws the selected entry's day wherever it is", () => {
    const groups = days(Array.from({ length: 12 }, () => 10));
    const far = groups[9];
    mount(groups, entryId(far.entries[3]));
    expect(rowsIn(far.day)).toBe(10);
    expect(rowsIn(groups[8].day)).toBe(0);
  });
});

describe("a day's group", () => {
  it("is kept from the answer before while its entries are the same, made anew when they changed", () => {
    const before = days([2, 3, 1]);
    const entries = before.flatMap((g) => g.entries);
    // The second day's first entry as a new object, as a changed worklog's row is.
    const after = groupByDay(
      entries.map((e, i) => (i === 2 ? { ...e } : e)),
      before,
    );
    expect(after[0]).toBe(before[0]);
    expect(after[1]).not.toBe(before[1]);
    expect(after[1]).toEqual(before[1]);
    expect(after[2]).toBe(before[2]);
  });

  it("holds its day's entries in the list's order, whatever order the days come in", () => {
    const at = (d: number, h: number): LogEntry => {
      const started = new Date(2026, 11, d, h);
      return { kind: "jira", issue: ISSUES[0], entry: worklog(ISSUES[0], started, 60), started };
    };
    const list = [at(15, 9), at(16, 8), at(15, 7), at(16, 23), at(14, 0)];
    const groups = groupByDay(list);
    expect(groups.map((g) => [g.day, g.entries.map((e) => e.started.getHours())])).toEqual([
      ["2026-12-16", [8, 23]],
      ["2026-12-15", [9, 7]],
      ["2026-12-14", [0]],
    ]);
  });
});
