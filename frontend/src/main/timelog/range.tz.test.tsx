// Runs once per time zone (see the test projects).
import { act, renderHook } from "@testing-library/react";
import dayjs from "dayjs";
import { afterEach, describe, expect, it, vi } from "vitest";
import { useToday } from "../../hooks/use-today";
import { computeRange, type RangeKey } from "./range";

const zone = process.env.TZ ?? "UTC";
type Pads = { east: boolean; west: boolean };
/** Whether the zone is ahead of UTC (the query starts a day earlier) or behind it (ends a day later), in December and in July. */
const PADS: Record<string, { december: Pads; july: Pads }> = {
  UTC: { december: { east: false, west: false }, july: { east: false, west: false } },
  "Europe/Prague": { december: { east: true, west: false }, july: { east: true, west: false } },
  "Europe/London": { december: { east: false, west: false }, july: { east: true, west: false } },
  "America/New_York": { december: { east: false, west: true }, july: { east: false, west: true } },
  "Asia/Kolkata": { december: { east: true, west: false }, july: { east: true, west: false } },
};
const pads = PADS[zone];

const shift = (day: string, by: number) => dayjs(day).add(by, "day").format("YYYY-MM-DD");
const local = (d: Date) => dayjs(d).format("YYYY-MM-DD HH:mm:ss.SSS");

// Each row: what it shows, the key, today, the custom days, and the local first and last day.
const cases: [
  name: string,
  key: RangeKey,
  today: string,
  custom: [string | null, string | null],
  days: [string, string],
][] = [
  ["today is one day", "today", "2026-12-16", [null, null], ["2026-12-16", "2026-12-16"]],
  ["yesterday is the day before", "yesterday", "2026-12-16", [null, null], ["2026-12-15", "2026-12-15"]],
  [
    "a week runs Sunday to Saturday, days to come included",
    "thisweek",
    "2026-12-16",
    [null, null],
    ["2026-12-13", "2026-12-19"],
  ],
  ["a week on a Sunday starts that day", "thisweek", "2026-12-13", [null, null], ["2026-12-13", "2026-12-19"]],
  ["a week on a Saturday ends that day", "thisweek", "2026-12-19", [null, null], ["2026-12-13", "2026-12-19"]],
  ["a week across the new year", "thisweek", "2027-01-01", [null, null], ["2026-12-27", "2027-01-02"]],
  ["this month to its last day", "thismonth", "2026-12-16", [null, null], ["2026-12-01", "2026-12-31"]],
  ["last month of a leap February", "lastmonth", "2028-03-10", [null, null], ["2028-02-01", "2028-02-29"]],
  ["last month across the new year", "lastmonth", "2027-01-05", [null, null], ["2026-12-01", "2026-12-31"]],
  ["year to date", "ytd", "2026-12-16", [null, null], ["2026-01-01", "2026-12-16"]],
  ["year to date on 1 January is one day", "ytd", "2027-01-01", [null, null], ["2027-01-01", "2027-01-01"]],
  ["a custom range", "custom", "2026-12-16", ["2026-11-20", "2026-12-02"], ["2026-11-20", "2026-12-02"]],
  ["a custom range without days", "custom", "2026-12-16", [null, null], ["2026-12-01", "2026-12-16"]],
  [
    "a custom range with unreadable days",
    "custom",
    "2026-12-16",
    ["yesterday", "2026-13-40"],
    ["2026-12-01", "2026-12-16"],
  ],
];

describe(`computeRange in ${zone}`, () => {
  it.each(cases)("%s", (_name, key, today, [cs, ce], [first, last]) => {
    const r = computeRange(key, today, cs, ce);
    expect(local(r.start)).toBe(`${first} 00:00:00.000`);
    expect(local(r.end)).toBe(`${last} 23:59:59.999`);
  });

  // The query's days: padded by the offset in force at each end of the range.
  it.each([
    ["December", "2026-12-16", pads.december],
    ["July", "2026-07-10", pads.july],
  ])("pads the query days of a day in %s", (_season, day, p) => {
    const r = computeRange("today", day);
    expect([r.startDate, r.endDate]).toEqual([shift(day, p.east ? -1 : 0), shift(day, p.west ? 1 : 0)]);
  });
});

describe(`the Time Log's today in ${zone}`, () => {
  afterEach(() => vi.useRealTimers());

  it("moves the relative periods to the new day at midnight", () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date"] });
    vi.setSystemTime(new Date(2026, 11, 16, 23, 59, 30));
    const { result } = renderHook(() => computeRange("today", useToday()));
    expect(local(result.current.start)).toBe("2026-12-16 00:00:00.000");
    act(() => void vi.advanceTimersByTime(32_000));
    expect(local(result.current.start)).toBe("2026-12-17 00:00:00.000");
  });
});
