// Public holidays of the user's region, computed offline and cached per year in the user-data store.
import Holidays from "date-holidays";
import { useEffect, useMemo, useState } from "react";
import { getRegionCode } from "../api/commands";
import { UDS_KEYS, udsGet, udsReady, udsSet } from "../api/uds";

export const HOLIDAY_REGIONS: [code: string, name: string][] = [
  ["CZ", "Czechia"],
  ["SK", "Slovakia"],
  ["PL", "Poland"],
  ["DE", "Germany"],
  ["AT", "Austria"],
  ["HU", "Hungary"],
  ["GB", "United Kingdom"],
  ["IE", "Ireland"],
  ["FR", "France"],
  ["ES", "Spain"],
  ["IT", "Italy"],
  ["NL", "Netherlands"],
  ["BE", "Belgium"],
  ["CH", "Switzerland"],
  ["SE", "Sweden"],
  ["NO", "Norway"],
  ["DK", "Denmark"],
  ["FI", "Finland"],
  ["PT", "Portugal"],
  ["RO", "Romania"],
  ["UA", "Ukraine"],
  ["US", "United States"],
];

export const FALLBACK_REGION = "CZ";

/** The interface's language: holiday names are given in it, whatever the region speaks. */
export const HOLIDAY_LANGUAGE = "en";

export interface HolidayEntry {
  date: string;
  name: string;
}

interface CachedYear {
  region: string;
  /** The names' language; a year cached before names were in it is computed again. */
  language?: string;
  year: number;
  entries: HolidayEntry[];
  expiresAt: number;
}

export function normalizeRegionCode(text: string | null | undefined): string | null {
  if (typeof text !== "string") return null;
  const code = text.trim().toUpperCase();
  return /^[A-Z]{2}$/.test(code) ? code : null;
}

const calendars = new Map<string, Holidays>();

export function getPublicHolidays(region: string, year: number): HolidayEntry[] {
  let calendar = calendars.get(region);
  if (!calendar) calendars.set(region, (calendar = new Holidays(region, { languages: HOLIDAY_LANGUAGE })));
  const list = calendar.getHolidays(year) || [];
  // Two holidays of one day are both kept (each with its name); only a repeat of one is dropped.
  const seen = new Set<string>();
  const entries: HolidayEntry[] = [];
  for (const h of list) {
    if (h.type !== "public") continue;
    const date = h.date.slice(0, 10);
    const key = `${date}\n${h.name}`;
    if (seen.has(key)) continue;
    seen.add(key);
    entries.push({ date, name: h.name });
  }
  return entries.sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : 0));
}

let detected: Promise<string | null> | null = null;

export function detectRegionCode(): Promise<string | null> {
  detected ??= getRegionCode().then(normalizeRegionCode, () => null);
  return detected;
}

/** Holidays of a year for a region, from the cache while it holds, else computed and cached. */
export function holidaysFor(region: string, year: number, now: Date = new Date()): HolidayEntry[] {
  const cache = udsGet<Record<string, CachedYear>>(UDS_KEYS.HOLIDAYS) ?? {};
  const hit = cache[String(year)];
  if (
    hit &&
    hit.region === region &&
    hit.language === HOLIDAY_LANGUAGE &&
    Array.isArray(hit.entries) &&
    (year < now.getFullYear() || now.getTime() < hit.expiresAt)
  )
    return hit.entries;
  let entries: HolidayEntry[] = [];
  try {
    entries = getPublicHolidays(region, year);
  } catch (err) {
    console.warn("[holidays] compute failed:", err instanceof Error ? err.message : String(err));
  }
  const expiresAt = new Date(year, 11, 31, 23, 59, 59, 999).getTime();
  udsSet(UDS_KEYS.HOLIDAYS, {
    ...cache,
    [String(year)]: { region, language: HOLIDAY_LANGUAGE, year, entries, expiresAt },
  });
  return entries;
}

export async function resolveRegion(override: string | null): Promise<string> {
  return normalizeRegionCode(override) ?? (await detectRegionCode()) ?? FALLBACK_REGION;
}

export function useHolidays(year: number, regionOverride: string | null) {
  const [result, setResult] = useState<{ year: number; entries: HolidayEntry[] }>({ year, entries: [] });
  useEffect(() => {
    let live = true;
    void (async () => {
      await udsReady;
      const region = await resolveRegion(regionOverride);
      const entries = holidaysFor(region, year);
      if (live) setResult({ year, entries });
    })();
    return () => {
      live = false;
    };
  }, [year, regionOverride]);
  return useMemo(() => {
    const entries = result.year === year ? result.entries : [];
    const names = new Map<string, string>();
    for (const e of entries) {
      const before = names.get(e.date);
      names.set(e.date, before ? `${before} · ${e.name}` : e.name);
    }
    return { dates: new Set(names.keys()), nameFor: (day: string) => names.get(day) };
  }, [result, year]);
}

/** Forgets the detected region (tests start each case from nothing). */
export function resetDetectedRegion(): void {
  detected = null;
}
