// @vitest-environment node
import { describe, expect, it } from "vitest";
import type { WorkdayConfig } from "../../config/working-days";
import { draft, worklog } from "../../test/log-entries";
import { cardProgress, computeGoals, liveTimerSeconds, type GoalInputs } from "./goal-data";

// September 2025 begins on a Monday and has 22 weekdays; the 17th is a Wednesday.
const HOLIDAY = "2025-09-17";
const rule = (holidays: string[] = [], freeDays: string[] = [], weekdaysMask = 62): WorkdayConfig => ({
  weekdaysMask,
  freeDays: new Set(freeDays),
  holidays: new Set(holidays),
});
const inputs = (now: string, extra: Partial<GoalInputs> = {}): GoalInputs => ({
  now: new Date(now),
  goalHours: 8,
  rule: rule(),
  holidayName: (day) => (day === HOLIDAY ? "Founders' Day" : undefined),
  todayEntries: [],
  monthEntries: [],
  liveSeconds: 0,
  ...extra,
});
const H = 3600;

describe("month counts", () => {
  it("on the 10th of a month that begins on a Monday, 8 working days are elapsed", () => {
    const g = computeGoals(inputs("2025-09-10T12:00:00"));
    expect([g.workingDays, g.elapsed, g.remainingDays]).toEqual([22, 8, 14]);
    expect(g.expectedSeconds).toBe(64 * H);
    expect(g.dayOffNote).toBeNull();
  });

  it("a Wednesday holiday lowers the working days and keeps the expected line flat across it", () => {
    const g = computeGoals(inputs("2025-09-10T12:00:00", { rule: rule([HOLIDAY]) }));
    expect(g.workingDays).toBe(21);
    expect(g.monthGoalSeconds).toBe(168 * H);
    const [tuesday, wednesday, thursday] = g.pace.slice(15, 18);
    expect([tuesday.expected, wednesday.expected, thursday.expected]).toEqual([96, 96, 104]);
    expect(g.pace).toHaveLength(30);
  });

  it("a month without working days has no goal", () => {
    const g = computeGoals(inputs("2025-09-10T12:00:00", { rule: rule([], [], 0) }));
    expect([g.workingDays, g.monthGoalSeconds, g.expectedSeconds]).toEqual([0, 0, 0]);
    expect(cardProgress(0, g.monthGoalSeconds)).toMatchObject({ percent: 0, reached: true });
  });
});

describe("the Today card's day-off note", () => {
  // Each row: today, the rule, the note (null: a working day).
  const cases: [name: string, now: string, r: WorkdayConfig, note: string | null][] = [
    ["a holiday on a Wednesday", "2025-09-17T09:00:00", rule([HOLIDAY]), "Founders' Day — enjoy your day off!"],
    ["a free day", "2025-09-11T09:00:00", rule([], ["2025-09-11"]), "you've marked today as a free day."],
    ["a Sunday", "2025-09-14T09:00:00", rule(), "it's the weekend, enjoy your rest!"],
    ["a Friday left out of the mask", "2025-09-12T09:00:00", rule([], [], 30), "it's the weekend, enjoy your rest!"],
    ["a Friday in the mask", "2025-09-12T09:00:00", rule(), null],
  ];
  it.each(cases)("%s", (_name, now, r, note) => expect(computeGoals(inputs(now, { rule: r })).dayOffNote).toBe(note));
});

describe("logged time and the running timer", () => {
  const month = [
    worklog("QU-1", "2025-09-01T09:00:00", 8 * H),
    worklog("QU-1", "2025-09-09T09:00:00", 4 * H),
    draft("2025-09-10T08:00:00", H),
    worklog("QU-2", "2025-09-10T09:00:00", H),
  ];
  const today = month.slice(2);

  it("a timer running 2 h 15 min counts for today's pace point but not for the month's figures", () => {
    const live = liveTimerSeconds(Date.parse("2025-09-10T10:00:00"), true, Date.parse("2025-09-10T12:15:00"));
    expect(live).toBe(2 * H + 15 * 60);
    const g = computeGoals(
      inputs("2025-09-10T12:15:00", { monthEntries: month, todayEntries: today, liveSeconds: live }),
    );
    expect([g.todayTotal, g.monthTotal]).toEqual([2 * H, 14 * H]);
    expect(g.paceDifference).toBe(14 * H - 64 * H);
    expect(g.pace[8]).toEqual({ day: 9, expected: 56, logged: 12 });
    expect(g.pace[9]).toEqual({ day: 10, expected: 64, logged: 16.3 });
    expect(g.pace[10].logged).toBeNull();
    expect(cardProgress(g.todayTotal, g.goalSeconds, live).total).toBe(4 * H + 15 * 60);
    expect(cardProgress(g.monthTotal, g.monthGoalSeconds, live).total).toBe(16 * H + 15 * 60);
  });

  it("a timer started yesterday adds all its running time", () => {
    expect(liveTimerSeconds(Date.parse("2025-09-09T22:00:00"), true, Date.parse("2025-09-10T01:00:30"))).toBe(
      3 * H + 30,
    );
    expect(liveTimerSeconds(Date.parse("2025-09-09T22:00:00"), false, Date.parse("2025-09-10T01:00:00"))).toBe(0);
    expect(liveTimerSeconds(null, true, 0)).toBe(0);
  });
});

describe("cardProgress", () => {
  const cases: [
    name: string,
    logged: number,
    goal: number,
    live: number,
    percent: number,
    reached: boolean,
    goalText: string,
  ][] = [
    ["half way", 4 * H, 8 * H, 0, 50, false, "8h"],
    ["8 h 30 min of 8 h", 8.5 * H, 8 * H, 0, 100, true, "8h"],
    ["the timer reaches the goal", 7 * H, 8 * H, H, 100, true, "8h"],
    ["a month's goal", 0, 168 * H, 0, 0, false, "168h"],
    ["a goal of 7.5 h shows rounded", 0, 7.5 * H, 0, 0, false, "8h"],
  ];
  it.each(cases)("%s", (_name, logged, goal, live, percent, reached, goalText) =>
    expect(cardProgress(logged, goal, live)).toEqual({ total: logged + live, percent, reached, goalText }),
  );
});
