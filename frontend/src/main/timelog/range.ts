// The Time Log's periods: their keys and labels, and the local days each one covers today.
import dayjs, { type Dayjs } from "dayjs";
import { toJqlDates } from "../../shared/helpers";
import type { DayText } from "../../shared/types";

export const RANGE_LABELS = {
  today: "Today",
  yesterday: "Yesterday",
  thisweek: "This Week",
  thismonth: "This Month",
  lastmonth: "Last Month",
  ytd: "Year to Date",
  custom: "Custom Range",
} as const;

export type RangeKey = keyof typeof RANGE_LABELS;
export const RANGE_KEYS = Object.keys(RANGE_LABELS) as RangeKey[];

export interface ComputedRange {
  start: Date;
  end: Date;
  /** The query's padded days, so a worklog of any local day in the range is in Jira's answer. */
  startDate: DayText;
  endDate: DayText;
}

const DAY = /^\d{4}-\d{2}-\d{2}$/;
const localDay = (text: string | null | undefined): Dayjs | null =>
  text && DAY.test(text) && dayjs(text).format("YYYY-MM-DD") === text ? dayjs(text) : null;

/** The local days of a period, `start` at 00:00:00.000 and `end` at 23:59:59.999. */
export function computeRange(
  key: RangeKey,
  today: DayText,
  customStart?: DayText | null,
  customEnd?: DayText | null,
): ComputedRange {
  const t = localDay(today) ?? dayjs().startOf("day");
  let first: Dayjs;
  let last: Dayjs;
  switch (key) {
    case "today":
      first = last = t;
      break;
    case "yesterday":
      first = last = t.subtract(1, "day");
      break;
    case "thisweek":
      // dayjs's day() counts from Sunday = 0, the week's first day here.
      first = t.subtract(t.day(), "day");
      last = first.add(6, "day");
      break;
    case "thismonth":
      first = t.startOf("month");
      last = t.endOf("month");
      break;
    case "lastmonth":
      first = t.subtract(1, "month").startOf("month");
      last = first.endOf("month");
      break;
    case "ytd":
      first = t.startOf("year");
      last = t;
      break;
    case "custom":
      first = localDay(customStart) ?? t.startOf("month");
      last = localDay(customEnd) ?? t;
      break;
  }
  const start = first.startOf("day");
  const end = last.endOf("day");
  return { start: start.toDate(), end: end.toDate(), ...toJqlDates(start, end) };
}

/** A local day as the user reads it, "DD/MM/YYYY". */
export const formatDayText = (d: Date | Dayjs): string => dayjs(d).format("DD/MM/YYYY");

export const isSingleDay = (range: Pick<ComputedRange, "start" | "end">): boolean =>
  dayjs(range.start).isSame(range.end, "day");
