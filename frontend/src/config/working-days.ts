// Working-day arithmetic over local calendar days. Weekday n is bit n of the mask, 0 = Sunday.
import dayjs, { type Dayjs } from "dayjs";

export const DEFAULT_WORKING_DAYS = 62;

export interface WorkdayConfig {
  weekdaysMask: number;
  freeDays: Set<string>;
  holidays: Set<string>;
}

export const isWeekdayInMask = (mask: number, weekday: number): boolean => (mask & (1 << weekday)) !== 0;

type DayLike = Date | Dayjs | string;

export function isWorkingDay(day: DayLike, rule: WorkdayConfig): boolean {
  const d = dayjs(day);
  const text = d.format("YYYY-MM-DD");
  return isWeekdayInMask(rule.weekdaysMask, d.day()) && !rule.freeDays.has(text) && !rule.holidays.has(text);
}

export function countWorkingDays(from: DayLike, to: DayLike, rule: WorkdayConfig): number {
  let d = dayjs(from).startOf("day");
  const last = dayjs(to).startOf("day");
  let count = 0;
  while (!d.isAfter(last)) {
    if (isWorkingDay(d, rule)) count += 1;
    d = d.add(1, "day");
  }
  return count;
}

const monthStart = (year: number, month: number) => dayjs(new Date(year, month - 1, 1));

export function workingDaysInMonth(year: number, month: number, rule: WorkdayConfig): number {
  const first = monthStart(year, month);
  return countWorkingDays(first, first.endOf("month"), rule);
}

export function workingDaysInMonthUntil(year: number, month: number, day: DayLike, rule: WorkdayConfig): number {
  const first = monthStart(year, month);
  const last = first.endOf("month").startOf("day");
  const until = dayjs(day).startOf("day");
  if (until.isBefore(first)) return 0;
  return countWorkingDays(first, until.isAfter(last) ? last : until, rule);
}
