// What the Reports view shows, derived from a period's entries: the period's bounds, the figures,
// one bucket per calendar day and the per-issue breakdown. Pure, so the view only renders.
import dayjs, { type Dayjs } from "dayjs";
import { entryDurationSec, isIssueClosed, toJqlDates } from "../../shared/helpers";
import type { DayText, LogEntry } from "../../shared/types";

export type PeriodKey = "thisweek" | "thismonth" | "lastmonth" | "thisyear" | "custom";

export const PERIOD_OPTIONS: [key: PeriodKey, label: string][] = [
  ["thisweek", "This week"],
  ["thismonth", "This month"],
  ["lastmonth", "Last month"],
  ["thisyear", "This year"],
  ["custom", "Custom range"],
];

export interface CustomRange {
  first: DayText;
  last: DayText;
}

export interface ReportPeriod {
  start: Date;
  end: Date;
  /** The query days, padded toward the UTC offset. */
  startDate: DayText;
  endDate: DayText;
  /** The period's own first and last day, as its caption shows them. */
  firstDay: DayText;
  lastDay: DayText;
}

const DAY = "YYYY-MM-DD";

function periodDays(key: PeriodKey, t: Dayjs, custom: CustomRange): [Dayjs, Dayjs] {
  switch (key) {
    case "thisweek": {
      const sunday = t.subtract(t.day(), "day");
      return [sunday, sunday.add(6, "day")];
    }
    case "thismonth":
      return [t.startOf("month"), t.endOf("month")];
    case "lastmonth": {
      const first = t.subtract(1, "month").startOf("month");
      return [first, first.endOf("month")];
    }
    case "thisyear":
      return [t.startOf("year"), t.endOf("year")];
    case "custom":
      return [dayjs(custom.first), dayjs(custom.last)];
  }
}

/** The period's bounds for today; weeks run from Sunday to Saturday. */
export function resolveReportPeriod(key: PeriodKey, today: DayText, custom: CustomRange): ReportPeriod {
  const t = dayjs(today);
  const [first, last] = periodDays(key, t, custom);
  const start = first.startOf("day");
  const end = last.endOf("day");
  const { startDate, endDate } = toJqlDates(start, end);
  return {
    start: start.toDate(),
    end: end.toDate(),
    startDate,
    endDate,
    firstDay: start.format(DAY),
    lastDay: end.format(DAY),
  };
}

export interface ReportFigures {
  totalSeconds: number;
  daysWorked: number;
  issuesTouched: number;
}

export function reportFigures(entries: LogEntry[]): ReportFigures {
  let totalSeconds = 0;
  const days = new Set<string>();
  const issues = new Set<string>();
  let drafts = false;
  for (const e of entries) {
    totalSeconds += entryDurationSec(e);
    days.add(dayjs(e.started).format(DAY));
    if (e.kind === "jira") issues.add(e.issue.issueKey);
    else drafts = true;
  }
  return { totalSeconds, daysWorked: days.size, issuesTouched: issues.size + (drafts ? 1 : 0) };
}

export interface DailyBucket {
  date: DayText;
  label: string;
  seconds: number;
  hours: number;
  isWeekend: boolean;
  isHoliday: boolean;
}

const hoursOf = (seconds: number) => Math.round((seconds / 3600) * 100) / 100;

/** One bucket per calendar day from the first to the last day inclusive, in date order. */
export function buildDailyBuckets(
  entries: LogEntry[],
  start: Date,
  end: Date,
  holidays: ReadonlySet<string>,
): DailyBucket[] {
  const buckets: DailyBucket[] = [];
  const byDate = new Map<string, DailyBucket>();
  const last = dayjs(end).startOf("day");
  for (let d = dayjs(start).startOf("day"); !d.isAfter(last); d = d.add(1, "day")) {
    const date = d.format(DAY);
    const weekday = d.day();
    const bucket: DailyBucket = {
      date,
      label: d.format("DD/MM"),
      seconds: 0,
      hours: 0,
      isWeekend: weekday === 0 || weekday === 6,
      isHoliday: holidays.has(date),
    };
    buckets.push(bucket);
    byDate.set(date, bucket);
  }
  for (const e of entries) {
    const bucket = byDate.get(dayjs(e.started).format(DAY));
    if (!bucket) continue;
    bucket.seconds += entryDurationSec(e);
    bucket.hours = hoursOf(bucket.seconds);
  }
  return buckets;
}

export const DRAFTS_KEY = "__draft__";

export interface BreakdownRow {
  issueKey: string;
  summary: string;
  isClosed: boolean;
  totalSeconds: number;
  lastLogged: Date;
}

/**
 * One row per issue, largest total first; equal totals keep the order in which their issues first
 * occur in the (newest first) entry list; all drafts form one row, always last.
 */
export function buildIssueBreakdown(entries: LogEntry[]): BreakdownRow[] {
  const groups = new Map<string, BreakdownRow & { firstSeen: number }>();
  entries.forEach((e, index) => {
    const key = e.kind === "jira" ? e.issue.issueKey : DRAFTS_KEY;
    let row = groups.get(key);
    if (!row) {
      row =
        e.kind === "jira"
          ? {
              issueKey: key,
              summary: e.issue.summary,
              isClosed: isIssueClosed(e.issue),
              totalSeconds: 0,
              lastLogged: e.started,
              firstSeen: index,
            }
          : {
              issueKey: key,
              summary: "Unassigned drafts",
              isClosed: false,
              totalSeconds: 0,
              lastLogged: e.started,
              firstSeen: index,
            };
      groups.set(key, row);
    }
    row.totalSeconds += entryDurationSec(e);
    if (e.started.getTime() > row.lastLogged.getTime()) row.lastLogged = e.started;
  });
  const rank = (r: BreakdownRow) => (r.issueKey === DRAFTS_KEY ? 1 : 0);
  return [...groups.values()]
    .sort((a, b) => rank(a) - rank(b) || b.totalSeconds - a.totalSeconds || a.firstSeen - b.firstSeen)
    .map(({ firstSeen: _firstSeen, ...row }) => row);
}

/** Whether the earnings card shows at all: a rate above 0 and a currency. */
export const hasEarnings = (rate: number | null | undefined, currency: string | null | undefined): boolean =>
  typeof rate === "number" && rate > 0 && typeof currency === "string" && currency.trim() !== "";

/**
 * The amount in the locale's currency form with the currency's usual fraction digits. A code the
 * formatter refuses still shows the amount, with two decimals and the code as written.
 */
export function formatEarnings(
  totalSeconds: number,
  rate: number | null | undefined,
  currency: string,
  locale?: string,
) {
  const amount = (totalSeconds / 3600) * (rate ?? 0);
  try {
    return new Intl.NumberFormat(locale, { style: "currency", currency }).format(amount);
  } catch {
    return `${new Intl.NumberFormat(locale, { minimumFractionDigits: 2, maximumFractionDigits: 2 }).format(amount)} ${currency}`;
  }
}
