// What the Time Log shows of its entries: timeline overrides applied, totals and day groups.
import { entryDurationSec, entryId, localDayText } from "../../shared/helpers";
import type { EpochMs, LogEntry } from "../../shared/types";

/** A place an entry is shown at while a timeline write of it is in flight. */
export interface TimelineOverride {
  started: EpochMs;
  durationSec: number;
}

export type Overrides = ReadonlyMap<string, TimelineOverride>;

/** The entries with every override's start and duration in place of the stored ones. */
export function applyOverrides(entries: LogEntry[], overrides: Overrides): LogEntry[] {
  if (overrides.size === 0) return entries;
  return entries.map((e) => {
    const o = overrides.get(entryId(e));
    if (!o) return e;
    const started = new Date(o.started);
    return e.kind === "jira"
      ? { ...e, started, entry: { ...e.entry, timeSpentSeconds: o.durationSec } }
      : { ...e, started, draft: { ...e.draft, startedAtMs: o.started, durationSec: o.durationSec } };
  });
}

export const totalSeconds = (entries: LogEntry[]): number => entries.reduce((s, e) => s + entryDurationSec(e), 0);

export interface DayGroup {
  day: string;
  heading: string;
  totalSec: number;
  entries: LogEntry[];
}

const headingFormat = new Intl.DateTimeFormat("en-GB", {
  weekday: "long",
  day: "numeric",
  month: "numeric",
  year: "numeric",
});

export const formatDayHeading = (d: Date): string => headingFormat.format(d);

/** Entries by the local day of their start, newest day first, each in the list's order. */
export function groupByDay(entries: LogEntry[]): DayGroup[] {
  const groups = new Map<string, DayGroup>();
  for (const e of entries) {
    const day = localDayText(e.started);
    let g = groups.get(day);
    if (!g) groups.set(day, (g = { day, heading: formatDayHeading(e.started), totalSec: 0, entries: [] }));
    g.entries.push(e);
    g.totalSec += entryDurationSec(e);
  }
  return [...groups.values()].sort((a, b) => (a.day < b.day ? 1 : a.day > b.day ? -1 : 0));
}
