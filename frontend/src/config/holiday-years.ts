// Public holidays of every year a span of days touches: a period over New Year (or over several
// years) needs each year's holidays, not only those of its first and last year.
import { useEffect, useMemo, useState } from "react";
import { udsReady } from "../api/uds";
import { holidaysFor, resolveRegion, type HolidayEntry } from "./holidays";

/** Every year from `first` to `last` inclusive. */
export function yearsBetween(first: number, last: number): number[] {
  const years: number[] = [];
  for (let y = first; y <= last; y++) years.push(y);
  return years;
}

export function holidaysOfYears(region: string, years: number[]): HolidayEntry[] {
  return years.flatMap((year) => holidaysFor(region, year));
}

export interface HolidaySet {
  dates: ReadonlySet<string>;
  nameFor: (day: string) => string | undefined;
}

export function useHolidaysOfYears(firstYear: number, lastYear: number, regionOverride: string | null): HolidaySet {
  const span = `${firstYear}-${lastYear}`;
  const [result, setResult] = useState<{ span: string; entries: HolidayEntry[] }>({ span, entries: [] });
  useEffect(() => {
    let live = true;
    void (async () => {
      await udsReady;
      const region = await resolveRegion(regionOverride);
      const entries = holidaysOfYears(region, yearsBetween(firstYear, lastYear));
      if (live) setResult({ span: `${firstYear}-${lastYear}`, entries });
    })();
    return () => {
      live = false;
    };
  }, [firstYear, lastYear, regionOverride]);
  return useMemo(() => {
    const names = new Map((result.span === span ? result.entries : []).map((e) => [e.date, e.name]));
    return { dates: new Set(names.keys()), nameFor: (day: string) => names.get(day) };
  }, [result, span]);
}
