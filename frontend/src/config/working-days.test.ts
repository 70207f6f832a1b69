import { beforeEach, describe, expect, it } from "vitest";
import { UDS_KEYS, udsGet, udsReady, udsSet } from "../api/uds";
import { FakeCore } from "../test/fake-core";
import {
  FALLBACK_REGION,
  getPublicHolidays,
  holidaysFor,
  normalizeRegionCode,
  resetDetectedRegion,
  resolveRegion,
} from "./holidays";
import {
  countWorkingDays,
  isWorkingDay,
  workingDaysInMonth,
  workingDaysInMonthUntil,
  type WorkdayConfig,
} from "./working-days";

const rule = (freeDays: string[] = [], holidays: string[] = [], weekdaysMask = 62): WorkdayConfig => ({
  weekdaysMask,
  freeDays: new Set(freeDays),
  holidays: new Set(holidays),
});

describe("working days", () => {
  // 2026-01-05 is a Monday.
  const cases: [name: string, count: () => number, expected: number][] = [
    ["Monday to Sunday, Monday to Friday", () => countWorkingDays("2026-01-05", "2026-01-11", rule()), 5],
    ["the same week with Wednesday free", () => countWorkingDays("2026-01-05", "2026-01-11", rule(["2026-01-07"])), 4],
    ["the same week with a holiday", () => countWorkingDays("2026-01-05", "2026-01-11", rule([], ["2026-01-06"])), 4],
    ["weekends only", () => countWorkingDays("2026-01-05", "2026-01-11", rule([], [], 65)), 2],
    ["a start after the end", () => countWorkingDays("2026-01-11", "2026-01-05", rule()), 0],
    ["February 2026", () => workingDaysInMonth(2026, 2, rule()), 20],
    [
      "until a day of the next month counts the whole month",
      () => workingDaysInMonthUntil(2026, 2, "2026-03-10", rule()),
      20,
    ],
    ["until a day before the month", () => workingDaysInMonthUntil(2026, 2, "2026-01-31", rule()), 0],
    ["until the 6th of February", () => workingDaysInMonthUntil(2026, 2, "2026-02-06", rule()), 5],
  ];
  it.each(cases)("%s", (_name, count, expected) => expect(count()).toBe(expected));

  it("a Saturday is not a working day with Monday to Friday", () => {
    expect(isWorkingDay("2026-01-10", rule())).toBe(false);
    expect(isWorkingDay("2026-01-09", rule())).toBe(true);
  });
});

describe("public holidays, offline, named in the interface's language", () => {
  const cases: [region: string, date: string, name: string][] = [
    ["CZ", "2026-04-06", "Easter Monday"],
    ["CZ", "2026-07-06", "Jan Hus Day"],
    ["DE", "2026-10-03", "National Holiday"],
    ["GB", "2026-05-04", "Early May bank holiday"],
    ["GB", "2026-12-28", "Boxing Day (substitute day)"],
  ];
  it.each(cases)("%s has %s", (region, date, name) => {
    expect(getPublicHolidays(region, 2026)).toContainEqual({ date, name });
  });

  it("lists a region's public holidays once each, ascending", () => {
    const dates = getPublicHolidays("GB", 2026).map((h) => h.date);
    expect(dates).toEqual([...new Set(dates)].sort());
    expect(getPublicHolidays("GB", 2026).some((h) => h.date === "2026-07-06")).toBe(false);
  });

  it("keeps two holidays of one day, each with its name", () => {
    const easter = getPublicHolidays("AL", 2025).filter((h) => h.date === "2025-04-20");
    expect(easter.map((h) => h.name).sort()).toEqual(["Catholic Easter", "Orthodox Easter"]);
  });

  it("gives an unknown two-letter region an empty list", () => {
    expect(getPublicHolidays("QQ", 2026)).toEqual([]);
  });
});

describe("holiday region and cache", () => {
  beforeEach(async () => {
    await udsReady;
    udsSet(UDS_KEYS.HOLIDAYS, {});
    resetDetectedRegion();
  });

  it.each([
    [" gb ", null, "GB"],
    ["GBR", "SK", "SK"],
    ["GBR", null, FALLBACK_REGION],
    [null, "de", "DE"],
  ])("override %j with detected %j uses %s", async (override, detected, expected) => {
    new FakeCore().install().handle("get_region_code", () => detected);
    await expect(resolveRegion(override)).resolves.toBe(expected);
    expect(normalizeRegionCode(override)).toBe(
      override && override.trim().length === 2 ? override.trim().toUpperCase() : null,
    );
  });

  it("uses a past year's cached entry whatever its expiry, and recomputes for another region", () => {
    const now = new Date(2026, 5, 1);
    udsSet(UDS_KEYS.HOLIDAYS, {
      "2025": { region: "CZ", language: "en", year: 2025, entries: [{ date: "2025-01-02", name: "x" }], expiresAt: 0 },
    });
    expect(holidaysFor("CZ", 2025, now)).toEqual([{ date: "2025-01-02", name: "x" }]);
    expect(holidaysFor("GB", 2025, now)).toContainEqual({ date: "2025-12-25", name: "Christmas Day" });
    expect(udsGet<Record<string, { region: string }>>(UDS_KEYS.HOLIDAYS)?.["2025"].region).toBe("GB");
  });

  it("computes a year cached with names in another language again", () => {
    const now = new Date(2026, 5, 1);
    udsSet(UDS_KEYS.HOLIDAYS, {
      "2025": {
        region: "CZ",
        year: 2025,
        entries: [{ date: "2025-04-21", name: "Velikonoční pondělí" }],
        expiresAt: 0,
      },
    });
    expect(holidaysFor("CZ", 2025, now)).toContainEqual({ date: "2025-04-21", name: "Easter Monday" });
  });
});
