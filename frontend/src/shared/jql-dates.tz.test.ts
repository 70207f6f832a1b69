// @vitest-environment node
// Runs once per time zone (UTC, Europe/Prague, Europe/London, America/New_York, Asia/Kolkata): see the test projects.
import dayjs from "dayjs";
import { describe, expect, it } from "vitest";
import { getJqlPadding, parseJiraDate, toJqlDates } from "./helpers";

const zone = process.env.TZ ?? "";

interface Expected {
  pads: [number, number];
  range: [string, string];
  localParse: string;
  /** The local day 2024-07-10, asked for in any season. */
  july: [string, string];
}
const EXPECTED: Record<string, Expected> = {
  UTC: {
    pads: [0, 0],
    range: ["2024-03-10", "2024-03-10"],
    localParse: "2024-03-01 23:30",
    july: ["2024-07-10", "2024-07-10"],
  },
  "Europe/Prague": {
    pads: [1, 0],
    range: ["2024-03-09", "2024-03-10"],
    localParse: "2024-03-02 00:30",
    july: ["2024-07-09", "2024-07-10"],
  },
  "Europe/London": {
    pads: [0, 0],
    range: ["2024-03-10", "2024-03-10"],
    localParse: "2024-03-01 23:30",
    july: ["2024-07-09", "2024-07-10"],
  },
  "America/New_York": {
    pads: [0, 1],
    range: ["2024-03-10", "2024-03-11"],
    localParse: "2024-03-01 18:30",
    july: ["2024-07-10", "2024-07-11"],
  },
  "Asia/Kolkata": {
    pads: [1, 0],
    range: ["2024-03-09", "2024-03-10"],
    localParse: "2024-03-02 05:00",
    july: ["2024-07-09", "2024-07-10"],
  },
};

describe(`day ranges in ${zone}`, () => {
  const expected = EXPECTED[zone];

  it("runs in the zone it was meant for", () => {
    expect(expected, `unexpected TZ ${zone}`).toBeDefined();
    const january = new Date("2024-01-15T12:00:00Z").getTimezoneOffset();
    const sign: Record<string, number> = {
      UTC: 0,
      "Europe/London": 0,
      "Europe/Prague": -1,
      "America/New_York": 1,
      "Asia/Kolkata": -1,
    };
    expect(Math.sign(january)).toBe(sign[zone]);
  });

  it("pads the side where local and UTC days disagree", () => {
    const { startPad, endPad } = getJqlPadding(new Date(2024, 2, 10, 0, 0), new Date(2024, 2, 10, 23, 59));
    expect([startPad, endPad]).toEqual(expected.pads);
  });

  it("widens the local day 2024-03-10 by that padding", () => {
    const day = dayjs("2024-03-10");
    const { startDate, endDate } = toJqlDates(day.startOf("day"), day.endOf("day"));
    expect([startDate, endDate]).toEqual(expected.range);
  });

  it("widens a range across months", () => {
    const { startDate, endDate } = toJqlDates(dayjs("2024-03-01"), dayjs("2024-03-31"));
    expect(startDate).toBe(expected.pads[0] ? "2024-02-29" : "2024-03-01");
    expect(endDate).toBe(expected.pads[1] ? "2024-04-01" : "2024-03-31");
  });

  it("pads a summer day by its own offsets, whatever today's season", () => {
    const day = dayjs("2024-07-10");
    const { startDate, endDate } = toJqlDates(day.startOf("day"), day.endOf("day"));
    expect([startDate, endDate]).toEqual(expected.july);
  });

  it("reads the core's timestamps as UTC whatever the zone", () => {
    const at = parseJiraDate("2024-03-01T23:30:00.000+0000");
    expect(at.getTime()).toBe(Date.UTC(2024, 2, 1, 23, 30));
    expect(dayjs(at).format("YYYY-MM-DD HH:mm")).toBe(expected.localParse);
  });
});
