import { renderHook, waitFor } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { useHolidaysOfYears, yearsBetween } from "./holiday-years";

describe("holidays of a span of years", () => {
  it("lists every year between the first and the last", () => {
    expect(yearsBetween(2024, 2026)).toEqual([2024, 2025, 2026]);
    expect(yearsBetween(2026, 2026)).toEqual([2026]);
  });

  it("a period over three years takes the middle year's holidays too", async () => {
    const { result } = renderHook(() => useHolidaysOfYears(2024, 2026, "CZ"));
    await waitFor(() => expect(result.current.dates.size).toBeGreaterThan(30));
    for (const day of ["2024-12-24", "2025-05-01", "2025-12-26", "2026-01-01"])
      expect(result.current.dates).toContain(day);
    expect(result.current.nameFor("2025-05-01")).toBe("Labour Day");
  });
});
