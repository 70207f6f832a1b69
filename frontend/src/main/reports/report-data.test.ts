// @vitest-environment node
import { describe, expect, it } from "vitest";
import { draft, newestFirst, worklog } from "../../test/log-entries";
import { axisTicks, bandOf, bucketHeading } from "./daily-hours-chart";
import {
  buildDailyBuckets,
  type DailyBucket,
  buildIssueBreakdown,
  formatEarnings,
  hasEarnings,
  reportFigures,
  resolveReportPeriod,
} from "./report-data";

describe("resolveReportPeriod", () => {
  const custom = { first: "2025-05-02", last: "2025-05-31" };
  // Each row: the period, today, and the first and last day it covers.
  const cases: [key: Parameters<typeof resolveReportPeriod>[0], today: string, first: string, last: string][] = [
    ["thisweek", "2026-01-07", "2026-01-04", "2026-01-10"], // a Wednesday: Sunday before to Saturday after
    ["thisweek", "2026-01-04", "2026-01-04", "2026-01-10"], // a Sunday starts its own week
    ["thismonth", "2024-02-10", "2024-02-01", "2024-02-29"],
    ["lastmonth", "2026-01-15", "2025-12-01", "2025-12-31"],
    ["thisyear", "2026-06-30", "2026-01-01", "2026-12-31"],
    ["custom", "2026-06-30", "2025-05-02", "2025-05-31"],
  ];
  it.each(cases)("%s on %s covers %s to %s", (key, today, first, last) => {
    const period = resolveReportPeriod(key, today, custom);
    expect([period.firstDay, period.lastDay]).toEqual([first, last]);
    expect(period.start.getHours() + period.start.getMinutes()).toBe(0);
    expect(period.end.getTime() % 1000).toBe(999);
    expect([period.startDate, period.endDate]).toEqual([first, last]); // at UTC nothing is padded
  });
});

describe("figures, buckets and breakdown", () => {
  it("sums a period with drafts only as one issue and one row", () => {
    const entries = newestFirst([draft("2026-01-05T10:00:00Z", 1800), draft("2026-01-06T10:00:00Z", 600)]);
    expect(reportFigures(entries)).toEqual({ totalSeconds: 2400, daysWorked: 2, issuesTouched: 1 });
    expect(buildIssueBreakdown(entries)).toEqual([
      {
        issueKey: "__draft__",
        summary: "Unassigned drafts",
        isClosed: false,
        totalSeconds: 2400,
        lastLogged: new Date("2026-01-06T10:00:00Z"),
      },
    ]);
  });

  it("counts a day once however many entries start on it", () => {
    const entries = newestFirst([
      worklog("QU-1", "2026-01-05T08:00:00Z", 60),
      worklog("QU-2", "2026-01-05T18:00:00Z", 60),
      draft("2026-01-05T12:00:00Z", 60),
    ]);
    expect(reportFigures(entries)).toEqual({ totalSeconds: 180, daysWorked: 1, issuesTouched: 3 });
  });

  it("orders the breakdown by total, ties by newest entry, drafts last even when largest", () => {
    const entries = newestFirst([
      worklog("OLD-1", "2026-01-05T08:00:00Z", 3600),
      worklog("NEW-1", "2026-01-06T08:00:00Z", 3600),
      worklog("BIG-1", "2026-01-03T08:00:00Z", 7200, { statusCategory: "done" }),
      worklog("BIG-1", "2026-01-04T08:00:00Z", 60, { statusCategory: "done" }),
      draft("2026-01-07T08:00:00Z", 36_000),
    ]);
    const rows = buildIssueBreakdown(entries);
    expect(rows.map((r) => [r.issueKey, r.totalSeconds, r.isClosed])).toEqual([
      ["BIG-1", 7260, true],
      ["NEW-1", 3600, false],
      ["OLD-1", 3600, false],
      ["__draft__", 36_000, false],
    ]);
    expect(rows[0].lastLogged).toEqual(new Date("2026-01-04T08:00:00Z"));
  });

  it("makes one bucket per day, shading weekends and holidays, skipping entries outside", () => {
    const period = resolveReportPeriod("custom", "2026-01-01", { first: "2025-12-26", last: "2026-01-02" });
    const entries = [
      worklog("QU-1", "2025-12-27T09:00:00Z", 1200),
      worklog("QU-1", "2025-12-27T11:00:00Z", 1200),
      worklog("QU-1", "2026-01-03T09:00:00Z", 3600), // after the last day
    ];
    const buckets = buildDailyBuckets(entries, period.start, period.end, new Set(["2025-12-27", "2026-01-01"]));
    expect(buckets.map((b) => b.date)).toEqual([
      "2025-12-26",
      "2025-12-27",
      "2025-12-28",
      "2025-12-29",
      "2025-12-30",
      "2025-12-31",
      "2026-01-01",
      "2026-01-02",
    ]);
    expect(buckets[1]).toEqual({
      date: "2025-12-27",
      label: "27/12",
      seconds: 2400,
      hours: 0.67,
      isWeekend: true,
      isHoliday: true,
    });
    expect(buckets.filter((b) => b.isHoliday).map((b) => b.label)).toEqual(["27/12", "01/01"]);
    expect(buckets.filter((b) => b.isWeekend).map((b) => b.label)).toEqual(["27/12", "28/12"]);
    expect(buckets.reduce((s, b) => s + b.seconds, 0)).toBe(2400);
  });
});

describe("earnings", () => {
  const cases: [name: string, rate: number | undefined, currency: string | undefined, shown: boolean][] = [
    ["a rate of 0 hides the card", 0, "CZK", false],
    ["no rate hides the card", undefined, "CZK", false],
    ["no currency hides the card", 1500, undefined, false],
    ["an empty currency hides the card", 1500, " ", false],
    ["a rate and a currency show it", 1500, "CZK", true],
  ];
  it.each(cases)("%s", (_name, rate, currency, shown) => expect(hasEarnings(rate, currency)).toBe(shown));

  it("shows 7 h 30 min at 1500 CZK in the locale's currency form", () => {
    expect(formatEarnings(7.5 * 3600, 1500, "CZK", "en-US")).toBe("CZK\u00a011,250.00");
    expect(formatEarnings(7.5 * 3600, 1500, "CZK", "cs-CZ")).toBe("11\u00a0250,00\u00a0Kč");
  });

  it("keeps the amount for a currency text the formatter refuses", () => {
    expect(formatEarnings(3600, 10, "K¢", "en-US")).toBe("10.00 K¢");
  });
});

describe("the chart's bands", () => {
  const period = resolveReportPeriod("custom", "2026-01-01", { first: "2026-05-01", last: "2026-05-04" });
  const [friday, saturday, sunday, monday] = buildDailyBuckets([], period.start, period.end, new Set(["2026-05-02"]));
  // Each row: the day, its band and its tooltip heading.
  const cases: [name: string, bucket: DailyBucket, band: string | null, heading: string][] = [
    ["a Saturday holiday", saturday, "holiday", "02/05/2026 · Holiday"],
    ["a Sunday", sunday, "weekend", "03/05/2026 · Weekend"],
    ["a Friday", friday, null, "01/05/2026"],
    ["a Monday", monday, null, "04/05/2026"],
  ];
  it.each(cases)("%s", (_name, bucket, band, heading) => {
    expect(bandOf(bucket)).toBe(band);
    expect(bucketHeading(bucket)).toBe(heading);
  });
});

describe("the chart's x axis", () => {
  const days = (n: number) => Array.from({ length: n }, (_, i) => `d${i + 1}`);
  // Each row: the number of days, the ticks.
  const cases: [days: number, ticks: string[]][] = [
    [7, days(7)],
    [12, days(12)],
    [31, ["d1", "d4", "d7", "d10", "d13", "d16", "d19", "d22", "d25", "d28", "d31"]],
    [365, [...Array.from({ length: 11 }, (_, i) => `d${1 + i * 34}`), "d365"]],
  ];
  it.each(cases)("%i days keep their first and last tick", (n, ticks) => expect(axisTicks(days(n))).toEqual(ticks));
});
