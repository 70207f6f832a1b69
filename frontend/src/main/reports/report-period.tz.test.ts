// @vitest-environment node
// Runs once per time zone: see the test projects.
import { describe, expect, it } from "vitest";
import { exportFileName } from "./export";
import { resolveReportPeriod } from "./report-data";

describe("the month periods in this time zone", () => {
  const custom = { first: "2025-05-01", last: "2025-05-31" };
  // Each row: period, today, file name. Months on both sides of a clock change and the year's end.
  const cases: [key: "thismonth" | "lastmonth", today: string, file: string][] = [
    ["thismonth", "2025-03-30", "Ann_03_2025.xlsx"],
    ["thismonth", "2025-10-26", "Ann_10_2025.xlsx"],
    ["thismonth", "2025-12-31", "Ann_12_2025.xlsx"],
    ["lastmonth", "2026-01-01", "Ann_12_2025.xlsx"],
    ["thismonth", "2024-02-29", "Ann_02_2024.xlsx"],
  ];
  it.each(cases)("%s on %s downloads %s", (key, today, file) => {
    const period = resolveReportPeriod(key, today, custom);
    expect(exportFileName("Ann", period.firstDay, period.lastDay)).toBe(file);
    expect(period.start.getDate()).toBe(1);
    expect(period.start.getHours()).toBe(0);
  });

  it("pads the query days toward the UTC offset, not the caption's days", () => {
    const period = resolveReportPeriod("custom", "2025-06-01", custom);
    const east = period.start.getTimezoneOffset() < 0;
    const west = period.end.getTimezoneOffset() > 0;
    expect(period.startDate).toBe(east ? "2025-04-30" : "2025-05-01");
    expect(period.endDate).toBe(west ? "2025-06-01" : "2025-05-31");
    expect([period.firstDay, period.lastDay]).toEqual(["2025-05-01", "2025-05-31"]);
  });
});
