// @vitest-environment node
import { describe, expect, it } from "vitest";
import { parseClock, parseDurationText } from "./fields";

describe("parseClock", () => {
  // Each row: the text and the clock it reads as, or null.
  const cases: [string, { hours: number; minutes: number } | null][] = [
    ["9:05", { hours: 9, minutes: 5 }],
    [" 23:59 ", { hours: 23, minutes: 59 }],
    ["00:00", { hours: 0, minutes: 0 }],
    ["9:5", null],
    ["24:00", null],
    ["12:60", null],
    ["123:00", null],
    ["12:345", null],
    ["12", null],
    ["", null],
  ];
  it.each(cases)("%j", (text, clock) => expect(parseClock(text)).toEqual(clock));
});

describe("parseDurationText", () => {
  // Each row: the text and its seconds, or null.
  const cases: [string, number | null][] = [
    ["2h 30m", 9000],
    ["2h", 7200],
    ["45m", 2700],
    ["1h90m", 9000],
    [" 2 H 5 M ", 7500],
    ["90", 5400],
    ["0m", null],
    ["0", null],
    ["0h 0m", null],
    ["", null],
    ["   ", null],
    ["1.5h", null],
    ["h", null],
    ["m", null],
    ["-30", null],
    ["30 minutes", null],
  ];
  it.each(cases)("%j", (text, sec) => expect(parseDurationText(text)).toBe(sec));
});
