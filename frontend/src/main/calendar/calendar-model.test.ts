import { QueryClient } from "@tanstack/react-query";
import { afterEach, describe, expect, it } from "vitest";
import type { WorkdayConfig } from "../../config/working-days";
import { QK } from "../../hooks/query-keys";
import type { LogEntry, WorklogRangeResult } from "../../shared/types";
import { FakeCore, jiraStarted } from "../../test/fake-core";
import {
  cardColours,
  chooseYear,
  formatCompactDuration,
  formatDecimalHours,
  isOffDay,
  loggingGaps,
  monthGoals,
  monthGridCells,
  prefetchDay,
  yearRange,
} from "./calendar-model";

const at = (day: string, time: string) => new Date(`${day}T${time}:00`);
/** A draft of `minutes` from `time` on `day`; the gap rules treat worklogs and drafts alike. */
function entry(day: string, time: string, minutes: number): LogEntry {
  const started = at(day, time);
  return {
    kind: "draft",
    draft: {
      id: `d-${day}-${time}`,
      startedAtMs: started.getTime(),
      durationSec: minutes * 60,
      comment: null,
      createdAt: 0,
    },
    started,
    syncState: "synced",
  };
}

describe("month grid", () => {
  // Legend: the month, how many cells, how many spacers lead.
  const cases = [
    {
      name: "February 2021 starts on a Monday and fills exactly four rows",
      year: 2021,
      month: 1,
      cells: 28,
      leading: 0,
    },
    {
      name: "a month starting on a Sunday has six leading spacers (August 2021)",
      year: 2021,
      month: 7,
      cells: 42,
      leading: 6,
    },
    { name: "December 2026 starts on a Tuesday", year: 2026, month: 11, cells: 35, leading: 1 },
  ];
  it.each(cases)("$name", ({ year, month, cells, leading }) => {
    const grid = monthGridCells(year, month);
    expect(grid).toHaveLength(cells);
    expect(grid.findIndex((c) => c !== null)).toBe(leading);
    expect(grid.filter((c) => c !== null)).toHaveLength(new Date(year, month + 1, 0).getDate());
  });
});

describe("card colours", () => {
  const hour = 3600;
  const cases = [
    {
      name: "nothing logged: plain surface, neutral border",
      logged: 0,
      selected: false,
      bg: null,
      border: null,
      strong: false,
    },
    {
      name: "4 h of 8 h: ratio 0.5, opacity 0.54, shade 800",
      logged: 4 * hour,
      selected: false,
      bg: 0.54,
      border: 0.12,
      strong: true,
    },
    {
      name: "2 h of 8 h: lighter, ordinary text",
      logged: 2 * hour,
      selected: false,
      bg: 0.31,
      border: 0.12,
      strong: false,
    },
    {
      name: "8 h or more: full colour, border 0.35",
      logged: 9 * hour,
      selected: false,
      bg: 1,
      border: 0.35,
      strong: true,
    },
    { name: "a selected card's border is 0.5", logged: 9 * hour, selected: true, bg: 1, border: 0.5, strong: true },
  ];
  it.each(cases)("$name", ({ logged, selected, bg, border, strong }) => {
    expect(cardColours(logged, 8 * hour, selected)).toEqual({
      backgroundOpacity: bg,
      borderOpacity: border,
      strongText: strong,
    });
  });

  it("a goal of 0 gives ratio 0", () => {
    expect(cardColours(3600, 0, false).backgroundOpacity).toBe(0.08);
  });

  it.each([
    ["a Saturday", "2026-12-12", false, false, true],
    ["a free Wednesday", "2026-12-16", true, false, true],
    ["a holiday on a Friday", "2026-12-25", false, true, true],
    ["a Sunday, even when the mask makes it a working day", "2026-12-13", false, false, true],
    ["an ordinary Tuesday", "2026-12-15", false, false, false],
  ])("%s uses the secondary channel: %s", (_name, day, free, holiday, off) => {
    expect(isOffDay(day, free, holiday)).toBe(off);
  });
});

describe("compact durations", () => {
  it.each([
    [0, "0m"],
    [59, "0m"],
    [45 * 60, "45m"],
    [7200, "2h"],
    [2 * 3600 + 15 * 60 + 59, "2h 15m"],
  ])("%i s reads %s", (seconds, text) => expect(formatCompactDuration(seconds)).toBe(text));

  it.each([
    [0, "–"],
    [7.5 * 3600, "7.5h"],
    [8 * 3600, "8h"],
    [20 * 60, "0.3h"],
  ])("%i s in decimal hours reads %s", (seconds, text) => expect(formatDecimalHours(seconds)).toBe(text));
});

describe("logging gaps", () => {
  const day = "2026-12-14";
  const goal = 8 * 3600;
  const gapsOf = (list: LogEntry[], dailyGoal = goal) =>
    loggingGaps(day, list, dailyGoal).map((g) => `${g.gapStartTime}-${g.gapEndTime} ${g.gapMinutes}`);
  const cases = [
    {
      name: "20 minutes between two entries",
      list: [entry(day, "09:00", 60), entry(day, "10:20", 40)],
      gaps: ["10:00-10:20 20"],
    },
    { name: "exactly 15 minutes is not shown", list: [entry(day, "09:00", 60), entry(day, "10:15", 30)], gaps: [] },
    { name: "exactly 90 minutes is not shown", list: [entry(day, "09:00", 60), entry(day, "11:30", 30)], gaps: [] },
    { name: "89 minutes is shown", list: [entry(day, "09:00", 60), entry(day, "11:29", 30)], gaps: ["10:00-11:29 89"] },
    { name: "overlapping entries give none", list: [entry(day, "09:00", 60), entry(day, "09:30", 60)], gaps: [] },
    { name: "one entry gives none", list: [entry(day, "09:00", 60)], gaps: [] },
    {
      name: "short entries inside a long one open no gap it covers",
      list: [entry(day, "09:00", 180), entry(day, "09:30", 15), entry(day, "10:30", 30)],
      gaps: [],
    },
    {
      name: "after a long entry the gap starts at its end, not at a short one inside it",
      list: [entry(day, "10:30", 30), entry(day, "09:00", 180), entry(day, "12:40", 20)],
      gaps: ["12:00-12:40 40"],
    },
  ];
  it.each(cases)("$name", ({ list, gaps }) => expect(gapsOf(list)).toEqual(gaps));

  it("a day that reached its goal shows none", () => {
    expect(gapsOf([entry(day, "08:00", 240), entry(day, "12:30", 240)])).toEqual([]);
  });

  it("a gap becomes a fill request of its length", () => {
    expect(loggingGaps(day, [entry(day, "09:00", 60), entry(day, "10:20", 40)], goal)[0]).toEqual({
      dateStr: day,
      gapStartTime: "10:00",
      gapEndTime: "10:20",
      gapMinutes: 20,
      durationMinutes: 20,
    });
  });
});

describe("month goals", () => {
  const rule = (free: string[], holidays: string[]): WorkdayConfig => ({
    weekdaysMask: 62,
    freeDays: new Set(free),
    holidays: new Set(holidays),
  });
  it("counts working weekdays only, without free days and holidays on them", () => {
    // December 2026: 23 weekdays; the 24th (Thursday) free, the 25th (Friday) a holiday, the 26th a Saturday holiday.
    const goals = monthGoals(2026, 8 * 3600, rule(["2026-12-24"], ["2026-12-25", "2026-12-26"]));
    expect(goals[11]).toBe(21 * 8 * 3600);
    expect(monthGoals(2026, 8 * 3600, rule([], []))[11]).toBe(23 * 8 * 3600);
    expect(goals).toHaveLength(12);
  });
});

describe("year and month choice", () => {
  const may = new Date(2026, 4, 14);
  it("going from December of last year to this year in May resets the month to January", () => {
    expect(chooseYear({ mode: "monthly", year: 2025, month: 11 }, 2026, may)).toEqual({
      mode: "monthly",
      year: 2026,
      month: 0,
    });
  });
  it("a month this year reaches keeps its place", () => {
    expect(chooseYear({ mode: "monthly", year: 2025, month: 3 }, 2026, may).month).toBe(3);
  });
});

describe("prefetching a day", () => {
  afterEach(() => {
    delete (window as { __QUILLO_BRIDGE__?: unknown }).__QUILLO_BRIDGE__;
  });

  it("cuts the day from a loaded year without asking the core", async () => {
    const core = new FakeCore().install();
    const client = new QueryClient();
    const year = yearRange(2026);
    const answer: WorklogRangeResult = {
      issues: [
        { issueId: "1", issueKey: "A-1", summary: "a", statusCategory: "new" },
        { issueId: "2", issueKey: "A-2", summary: "b", statusCategory: "new" },
      ] as WorklogRangeResult["issues"],
      entries: [
        {
          id: "w1",
          issueId: "1",
          issueKey: "A-1",
          authorAccountId: "acc-1",
          started: jiraStarted(at("2026-03-05", "10:00").getTime()),
          timeSpentSeconds: 600,
          comment: null,
        },
        {
          id: "w2",
          issueId: "2",
          issueKey: "A-2",
          authorAccountId: "acc-1",
          started: jiraStarted(at("2026-06-05", "10:00").getTime()),
          timeSpentSeconds: 600,
          comment: null,
        },
      ],
      partial: false,
      fromCache: false,
      offlineUncached: false,
      revalidating: false,
    };
    client.setQueryData(QK.worklogRange(year.startDate, year.endDate), answer);
    await prefetchDay(client, "2026-03-05");
    const ranges = client.getQueryCache().findAll({ queryKey: QK.allWorklogRanges });
    expect(ranges).toHaveLength(2);
    const day = ranges.find((q) => String(q.queryKey[1]).startsWith("2026-03"));
    expect((day?.state.data as WorklogRangeResult).entries.map((e) => e.id)).toEqual(["w1"]);
    expect((day?.state.data as WorklogRangeResult).issues.map((i) => i.issueKey)).toEqual(["A-1"]);
    expect(core.calls.filter((c) => c.cmd === "get_worklog_range")).toHaveLength(0);
  });

  it("asks the core when no year is loaded", async () => {
    const core = new FakeCore().install();
    await prefetchDay(new QueryClient(), "2026-03-05");
    expect(core.calls.filter((c) => c.cmd === "get_worklog_range")).toHaveLength(1);
  });
});
