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

/**
 * Entries by the local day of their start, newest day first, each in the list's order. A day
 * whose entries are the same (the same objects, in the same order) as in `previous` keeps its
 * group from there, so that a later answer changing one day leaves the other days' groups as
 * they were.
 */
export function groupByDay(entries: LogEntry[], previous: readonly DayGroup[] = []): DayGroup[] {
  const groups = new Map<string, DayGroup>();
  // The local day of the entry before, from its midnight to the next: entries in the list's
  // order mostly follow one another within a day, and those need no day text of their own.
  let g: DayGroup | null = null;
  let from = 0;
  let to = 0;
  for (const e of entries) {
    const t = e.started.getTime();
    if (g === null || !(t >= from && t < to)) {
      const s = e.started;
      const day = localDayText(s);
      from = new Date(s.getFullYear(), s.getMonth(), s.getDate()).getTime();
      to = new Date(s.getFullYear(), s.getMonth(), s.getDate() + 1).getTime();
      g = groups.get(day) ?? null;
      if (!g) groups.set(day, (g = { day, heading: "", totalSec: 0, entries: [] }));
    }
    g.entries.push(e);
    g.totalSec += entryDurationSec(e);
  }
  const before = new Map(previous.map((g) => [g.day, g]));
  const sameEntries = (a: LogEntry[], b: LogEntry[]) => a.length === b.length && a.every((e, i) => e === b[i]);
  return [...groups.values()]
    .sort((a, b) => (a.day < b.day ? 1 : a.day > b.day ? -1 : 0))
    .map((g) => {
      const kept = before.get(g.day);
      if (kept && sameEntries(kept.entries, g.entries)) return kept;
      g.heading = formatDayHeading(g.entries[0].started);
      return g;
    });
}
