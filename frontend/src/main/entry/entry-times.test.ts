// @vitest-environment node
import { describe, expect, it } from "vitest";
import { fixMinuteWrap, formatTotal, nextAfterSave, totalMinutes, type EntryFields } from "./entry-times";

describe("fixMinuteWrap", () => {
  // Each row: the old value, the new one, and what the field takes.
  const cases: [string, string, string][] = [
    ["10:59", "10:00", "11:00"],
    ["10:00", "10:59", "09:59"],
    ["23:59", "23:00", "00:00"],
    ["00:00", "00:59", "23:59"],
    ["10:30", "10:31", "10:31"],
    ["10:59", "11:00", "11:00"],
    ["", "10:00", "10:00"],
    ["10:59", "", ""],
  ];
  it.each(cases)("%s then %s gives %s", (from, to, taken) => expect(fixMinuteWrap(from, to)).toBe(taken));
});

const f = (over: Partial<EntryFields>): EntryFields => ({
  mode: "endtime",
  day: "2026-12-16",
  startTime: "09:00",
  endTime: "10:00",
  durationText: "0",
  ...over,
});

describe("the total", () => {
  // Each row: the fields and the total shown.
  const cases: [string, Partial<EntryFields>, string][] = [
    ["an end after midnight", { startTime: "23:30", endTime: "00:15" }, "45m"],
    ["an end equal to the start", { startTime: "10:00", endTime: "10:00" }, "—"],
    ["an hour and a half", { startTime: "09:00", endTime: "10:30" }, "1h 30m"],
    ["whole hours", { startTime: "09:00", endTime: "11:00" }, "2h"],
    ["an empty end", { endTime: "" }, "—"],
    ["minutes in duration mode", { mode: "duration", durationText: "90" }, "1h 30m"],
    ["0 in duration mode", { mode: "duration", durationText: "0" }, "—"],
    ["a negative duration", { mode: "duration", durationText: "-5" }, "—"],
  ];
  it.each(cases)("%s", (_name, over, shown) => expect(formatTotal(totalMinutes(f(over)))).toBe(shown));
});

describe("the next entry after a save", () => {
  it.each([
    [
      "starts where the saved one ended",
      "2026-12-16",
      9,
      5400,
      { day: "2026-12-16", startTime: "10:30", endTime: "10:45" },
    ],
    [
      "moves to the next day after midnight",
      "2026-12-16",
      23,
      7200,
      { day: "2026-12-17", startTime: "01:00", endTime: "01:15" },
    ],
  ])("%s", (_name, day, hour, durationSec, next) => {
    const startMs = new Date(`${day}T${String(hour).padStart(2, "0")}:00:00`).getTime();
    expect(nextAfterSave(f({ day }), { startMs, durationSec })).toEqual(next);
  });
});
