// Days and day texts of the one-month grids of the day and range choosers (weeks from Monday).
import dayjs, { type Dayjs } from "dayjs";

export const WEEKDAY_HEADERS = ["Mo", "Tu", "We", "Th", "Fr", "Sa", "Su"] as const;

const DAY_TEXT = /^(\d{4})-(\d{2})-(\d{2})$/;

/** The local day a "YYYY-MM-DD" text names, or null for anything else (also "2026-02-30"). */
export function parseDay(text: string | null | undefined): Dayjs | null {
  const m = DAY_TEXT.exec(text ?? "");
  if (!m) return null;
  const [year, month, day] = [Number(m[1]), Number(m[2]), Number(m[3])];
  const date = new Date(year, month - 1, day);
  if (date.getFullYear() !== year || date.getMonth() !== month - 1 || date.getDate() !== day) return null;
  return dayjs(date);
}

export const formatDay = (day: Dayjs): string => day.format("YYYY-MM-DD");

export const monthTitle = (month: Dayjs): string => month.format("MMMM YYYY");

/**
 * The days a grid of `month` shows: 42 from the Monday on or before its first day, cut to 35
 * when the sixth row lies wholly in the next month.
 */
export function monthGridDays(month: Dayjs): Dayjs[] {
  const first = month.startOf("month");
  const offset = (first.day() + 6) % 7;
  const start = first.subtract(offset, "day");
  // Added by calendar day, not by 24 h steps, so a change of summer time keeps every cell at midnight.
  const days = Array.from({ length: 42 }, (_, i) => start.add(i, "day"));
  const lastRowOutside = days.slice(35).every((d) => !d.isSame(first, "month"));
  return lastRowOutside ? days.slice(0, 35) : days;
}
