// The calendar's arithmetic: grids, colour ratios, compact durations, logging gaps, month goals,
// the year and month choice, and the day prefetch that warms the Time Log's one-day query.
import type { QueryClient } from "@tanstack/react-query";
import dayjs from "dayjs";
import { getWorklogRange } from "../../api/commands";
import { QK } from "../../hooks/query-keys";
import { workingDaysInMonth, type WorkdayConfig } from "../../config/working-days";
import { entryDurationSec, localDayText, parseJiraDate, toJqlDates } from "../../shared/helpers";
import type { DayText, LogEntry, WorklogRangeResult } from "../../shared/types";

export const MONTH_NAMES = [
  "January",
  "February",
  "March",
  "April",
  "May",
  "June",
  "July",
  "August",
  "September",
  "October",
  "November",
  "December",
] as const;
export const SHORT_MONTH_NAMES = MONTH_NAMES.map((name) => name.slice(0, 3));
export const WEEKDAY_HEADINGS = ["MON", "TUE", "WED", "THU", "FRI", "SAT", "SUN"] as const;
export const DRAWER_WIDTH = 318;
export const CARD_EXIT_MS = 220;
export const CARD_ENTER_MS = 260;
export const SWITCH_SETTLE_MS = 480;
export const GAP_MIN_MINUTES = 15;
export const GAP_MAX_MINUTES = 90;
export const DAY_CARD_HEIGHT = 88;
export const MONTH_CARD_HEIGHT = 100;

export type CalendarMode = "monthly" | "yearly";
export interface CalendarViewState {
  mode: CalendarMode;
  year: number;
  month: number;
}
export type TransitionPhase = "idle" | "exiting" | "entering";

/** A free stretch between two entries of a day, in the shape the manual-entry drawer takes. */
export interface LoggingGap {
  dateStr: DayText;
  gapStartTime: string;
  gapEndTime: string;
  gapMinutes: number;
  durationMinutes: number;
}

/** "0m", "45m", "2h", "2h 15m"; hours and minutes are truncated. */
export function formatCompactDuration(seconds: number): string {
  const total = Math.max(0, Math.floor(seconds));
  const hours = Math.floor(total / 3600);
  const minutes = Math.floor((total % 3600) / 60);
  if (hours === 0) return `${minutes}m`;
  return minutes === 0 ? `${hours}h` : `${hours}h ${minutes}m`;
}

/** "–" for nothing, else the hours to one decimal: "7.5h", "8h". */
export function formatDecimalHours(seconds: number): string {
  if (seconds <= 0) return "–";
  return `${Math.round((seconds / 3600) * 10) / 10}h`;
}

/** The day text of a local date. */
export const dayKey = localDayText;

/**
 * The cells of a month's grid, Monday first: null for a spacer before the 1st or after the last
 * day, else the day text. Always whole weeks.
 */
export function monthGridCells(year: number, month: number): (DayText | null)[] {
  const first = new Date(year, month, 1);
  const offset = (first.getDay() + 6) % 7;
  const days = new Date(year, month + 1, 0).getDate();
  const count = Math.ceil((offset + days) / 7) * 7;
  const cells: (DayText | null)[] = [];
  for (let i = 0; i < count; i++) {
    const day = i - offset + 1;
    cells.push(day >= 1 && day <= days ? dayKey(new Date(year, month, day)) : null);
  }
  return cells;
}

/** Logged share of the goal, at most 1; 0 for a goal of 0. */
export const goalRatio = (logged: number, goal: number): number => (goal > 0 ? Math.min(logged / goal, 1) : 0);

export interface CardColours {
  /** The channel's opacity for the background; null for the plain surface (nothing logged). */
  backgroundOpacity: number | null;
  /** The channel's opacity for the 1 px border; null for the neutral 100 border. */
  borderOpacity: number | null;
  /** Whether the day number and the hours take the channel's shade 800. */
  strongText: boolean;
}

/** How a past or present card is coloured for its logged time against its goal. */
export function cardColours(logged: number, goal: number, selected: boolean): CardColours {
  const ratio = goalRatio(logged, goal);
  const nothing = logged <= 0;
  return {
    backgroundOpacity: nothing ? null : Math.round((0.08 + 0.92 * ratio) * 1000) / 1000,
    borderOpacity: selected ? 0.5 : nothing ? null : ratio >= 1 ? 0.35 : 0.12,
    strongText: ratio >= 0.5,
  };
}

/** Saturdays, Sundays, free days and holidays take the secondary channel, other days the primary. */
export function isOffDay(day: DayText, isFree: boolean, isHoliday: boolean): boolean {
  const weekday = dayjs(day).day();
  return weekday === 0 || weekday === 6 || isFree || isHoliday;
}

const clock = (ms: number) => dayjs(ms).format("HH:mm");

/**
 * The gaps of a day worth a reminder: only for a day of two entries or more below its goal.
 * Each entry is measured against the latest end of everything before it, so a short entry inside
 * a long one opens no gap that the long one covers.
 */
export function loggingGaps(day: DayText, entries: readonly LogEntry[], dailyGoalSec: number): LoggingGap[] {
  if (entries.length < 2) return [];
  const total = entries.reduce((sum, e) => sum + entryDurationSec(e), 0);
  if (total >= dailyGoalSec) return [];
  const sorted = [...entries].sort((a, b) => a.started.getTime() - b.started.getTime());
  const gaps: LoggingGap[] = [];
  let latestEnd = sorted[0].started.getTime() + entryDurationSec(sorted[0]) * 1000;
  for (const entry of sorted.slice(1)) {
    const start = entry.started.getTime();
    const minutes = Math.floor((start - latestEnd) / 60000);
    if (minutes > GAP_MIN_MINUTES && minutes < GAP_MAX_MINUTES) {
      gaps.push({
        dateStr: day,
        gapStartTime: clock(latestEnd),
        gapEndTime: clock(start),
        gapMinutes: minutes,
        durationMinutes: minutes,
      });
    }
    latestEnd = Math.max(latestEnd, start + entryDurationSec(entry) * 1000);
  }
  return gaps;
}

/** Each month's goal of a year: its working days times the daily goal. */
export function monthGoals(year: number, dailyGoalSec: number, rule: WorkdayConfig): number[] {
  return Array.from({ length: 12 }, (_, m) => workingDaysInMonth(year, m + 1, rule) * dailyGoalSec);
}

/** The last month index the month select offers: December of a past year, else this month. */
export const lastSelectableMonth = (year: number, today: Date): number =>
  year < today.getFullYear() ? 11 : today.getMonth();

/** A new year choice; the month falls back to January when the year does not reach it. */
export function chooseYear(view: CalendarViewState, year: number, today: Date): CalendarViewState {
  return { ...view, year, month: lastSelectableMonth(year, today) < view.month ? 0 : view.month };
}

/** The query days and bounds of a span of local days, as the worklog hooks take them. */
export function rangeOf(first: Date, last: Date) {
  const start = dayjs(first).startOf("day");
  const end = dayjs(last).endOf("day");
  return { ...toJqlDates(start, end), start: start.toDate(), end: end.toDate() };
}

export const yearRange = (year: number) => rangeOf(new Date(year, 0, 1), new Date(year, 11, 31));

/** The answer of a smaller range, cut from a loaded answer that covers it. */
export function narrowAnswer(answer: WorklogRangeResult, fromMs: number, toMs: number): WorklogRangeResult {
  const entries = answer.entries.filter((e) => {
    const t = parseJiraDate(e.started).getTime();
    return t >= fromMs && t <= toMs;
  });
  const keys = new Set(entries.map((e) => e.issueKey));
  return { ...answer, entries, issues: answer.issues.filter((i) => keys.has(i.issueKey)), revalidating: false };
}

export const PREFETCH_STALE_MS = 300_000;

/**
 * Warms the Time Log's query of a one-day custom range. When the calendar's year answer is
 * cached and whole, the day is cut from it without asking the core again.
 */
export async function prefetchDay(client: QueryClient, day: DayText): Promise<void> {
  const date = dayjs(day).toDate();
  const { startDate, endDate, start, end } = rangeOf(date, date);
  const key = QK.worklogRange(startDate, endDate);
  if (!client.getQueryData(key)) {
    const year = yearRange(date.getFullYear());
    const loaded = client.getQueryData<WorklogRangeResult>(QK.worklogRange(year.startDate, year.endDate));
    if (loaded && !loaded.partial && !loaded.offlineUncached) {
      // A day's padded query reaches a day beyond each side of it.
      const pad = 86_400_000;
      client.setQueryData(key, narrowAnswer(loaded, start.getTime() - pad, end.getTime() + pad));
      return;
    }
  }
  await client.prefetchQuery({
    queryKey: key,
    queryFn: () => getWorklogRange(startDate, endDate, start.getTime(), end.getTime()),
    staleTime: PREFETCH_STALE_MS,
  });
}

/** The entries that started in a month (index 0-11) of a year, local time. */
export const entriesOfMonth = (entries: readonly LogEntry[], year: number, month: number): LogEntry[] =>
  entries.filter((e) => e.started.getFullYear() === year && e.started.getMonth() === month);

/** Seconds logged per local day text, and per month index, of a list of entries. */
export function totalsByDay(entries: readonly LogEntry[]): Map<DayText, number> {
  const totals = new Map<DayText, number>();
  for (const e of entries) {
    const key = dayKey(e.started);
    totals.set(key, (totals.get(key) ?? 0) + entryDurationSec(e));
  }
  return totals;
}

export function totalsByMonth(entries: readonly LogEntry[], year: number): number[] {
  const totals = new Array<number>(12).fill(0);
  for (const e of entries) {
    if (e.started.getFullYear() === year) totals[e.started.getMonth()] += entryDurationSec(e);
  }
  return totals;
}
