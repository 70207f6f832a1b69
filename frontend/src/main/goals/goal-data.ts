// The Goals view's figures, derived from the clock, the daily goal, the working-day rule and the
// month's entries. Pure, so the view only renders.
import dayjs from "dayjs";
import { isWorkingDay, type WorkdayConfig } from "../../config/working-days";
import { entryDurationSec } from "../../shared/helpers";
import type { DayText, LogEntry } from "../../shared/types";

export interface PacePoint {
  day: number;
  expected: number;
  logged: number | null;
}

export interface GoalInputs {
  now: Date;
  goalHours: number;
  rule: WorkdayConfig;
  holidayName: (day: DayText) => string | undefined;
  todayEntries: LogEntry[];
  monthEntries: LogEntry[];
  liveSeconds: number;
}

export interface GoalFigures {
  today: DayText;
  goalSeconds: number;
  /** Working days of the month. */
  workingDays: number;
  /** Working days from the 1st through today. */
  elapsed: number;
  monthGoalSeconds: number;
  expectedSeconds: number;
  todayTotal: number;
  monthTotal: number;
  /** The month's total (without the running timer) minus what was expected by today. */
  paceDifference: number;
  remainingDays: number;
  /** Why today is not a working day, or null when it is one. */
  dayOffNote: string | null;
  pace: PacePoint[];
}

const DAY = "YYYY-MM-DD";
const sumSeconds = (entries: LogEntry[]) => entries.reduce((s, e) => s + entryDurationSec(e), 0);
const tenths = (seconds: number) => Math.round((seconds / 3600) * 10) / 10;

export function dayOffNote(day: DayText, rule: WorkdayConfig, holidayName: (day: DayText) => string | undefined) {
  if (isWorkingDay(day, rule)) return null;
  const holiday = rule.holidays.has(day) ? holidayName(day) : undefined;
  if (holiday !== undefined) return `${holiday} — enjoy your day off!`;
  if (rule.freeDays.has(day)) return "you've marked today as a free day.";
  return "it's the weekend, enjoy your rest!";
}

export function computeGoals(input: GoalInputs): GoalFigures {
  const now = dayjs(input.now);
  const today = now.format(DAY);
  const goalSeconds = input.goalHours * 3600;
  const logged = new Map<string, number>();
  for (const e of input.monthEntries) {
    const day = dayjs(e.started).format(DAY);
    logged.set(day, (logged.get(day) ?? 0) + entryDurationSec(e));
  }

  let workingDays = 0;
  let elapsed = 0;
  let expected = 0;
  let cumulative = 0;
  const pace: PacePoint[] = [];
  const first = now.startOf("month");
  for (let d = first, n = 1; d.month() === first.month(); d = d.add(1, "day"), n++) {
    const text = d.format(DAY);
    const past = text <= today;
    if (isWorkingDay(text, input.rule)) {
      workingDays += 1;
      expected += goalSeconds;
      if (past) elapsed += 1;
    }
    cumulative += (logged.get(text) ?? 0) + (text === today ? input.liveSeconds : 0);
    pace.push({ day: n, expected: tenths(expected), logged: past ? tenths(cumulative) : null });
  }

  const monthTotal = sumSeconds(input.monthEntries);
  const expectedSeconds = elapsed * goalSeconds;
  return {
    today,
    goalSeconds,
    workingDays,
    elapsed,
    monthGoalSeconds: workingDays * goalSeconds,
    expectedSeconds,
    todayTotal: sumSeconds(input.todayEntries),
    monthTotal,
    paceDifference: monthTotal - expectedSeconds,
    remainingDays: workingDays - elapsed,
    dayOffNote: dayOffNote(today, input.rule, input.holidayName),
    pace,
  };
}

/** Whole seconds a running timer has run by `nowMs`, however long ago it started; 0 when stopped. */
export function liveTimerSeconds(startedAt: number | null | undefined, running: boolean, nowMs: number): number {
  if (!running || typeof startedAt !== "number") return 0;
  return Math.max(0, Math.floor((nowMs - startedAt) / 1000));
}

export interface CardProgress {
  total: number;
  percent: number;
  reached: boolean;
  goalText: string;
}

export function cardProgress(loggedSeconds: number, goalSeconds: number, liveExtraSeconds = 0): CardProgress {
  const total = loggedSeconds + liveExtraSeconds;
  return {
    total,
    percent: goalSeconds > 0 ? Math.min((total / goalSeconds) * 100, 100) : 0,
    reached: total >= goalSeconds,
    goalText: `${Math.round(goalSeconds / 3600)}h`,
  };
}

/** The pace chart's tooltip heading for a day of the month: "1 Jan". */
export const paceDayLabel = (month: Date, day: number): string => dayjs(month).date(day).format("D MMM");
