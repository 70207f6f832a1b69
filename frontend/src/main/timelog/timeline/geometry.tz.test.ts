// The timeline's numeric rules, run once per time zone (UTC, Europe/Prague, Asia/Kolkata among them):
// every time below is a local time of one day, so the same rows hold in each zone.
import { describe, expect, it } from "vitest";
import {
  buildClusters,
  computeFreeIntervals,
  extendedRange,
  formatMinutes,
  localTimeOnDay,
  planExtension,
  planOverlapFix,
  proposalAt,
  snapAdjacentClusters,
  snapToNearest,
  typedOverlapWarning,
  typedSpan,
  visibleRange,
  type FreeInterval,
  type TimelineEntry,
  type TimeRange,
} from "./geometry";

const DAY = "2026-12-16";
/** Any instant on another day, so that the day is not today. */
const NOT_TODAY = localTimeOnDay("2026-12-20", 12, 0);

function at(clock: string): number {
  const [h, m] = clock.split(":").map(Number);
  return localTimeOnDay(DAY, h, m);
}

function clock(ms: number): string {
  const d = new Date(ms);
  const base = localTimeOnDay(DAY, 0, 0);
  const dayShift = Math.floor((ms - base) / 86_400_000);
  const text = `${String(d.getHours()).padStart(2, "0")}:${String(d.getMinutes()).padStart(2, "0")}`;
  return dayShift === 0 ? text : `${text}${dayShift > 0 ? "+" : ""}${dayShift}d`;
}

const span = (r: TimeRange | null) => (r ? `${clock(r.startMs)}-${clock(r.endMs)}` : null);

let serial = 0;
function entry(range: string, kind: "jira" | "draft" = "jira"): TimelineEntry {
  const [s, e] = range.split("-");
  serial += 1;
  return { entryId: `w${serial}-${range}`, kind, label: `PROJ-${serial}`, startMs: at(s), endMs: at(e) };
}

/** The free intervals of a day of entries, with the ranges a proposal or extension needs. */
function dayOf(ranges: string[]) {
  const entries = ranges.map((r) => entry(r));
  const clusters = buildClusters(entries);
  const joined = snapAdjacentClusters(clusters);
  const range = visibleRange({ day: DAY, clusters, nowMs: NOT_TODAY, timer: null, typed: null });
  const extended = extendedRange(range);
  const busy = clusters.map((_, i) => ({ startMs: joined.snappedStarts[i], endMs: joined.snappedEnds[i] }));
  const free: FreeInterval[] = computeFreeIntervals(busy, extended);
  return { entries, clusters, joined, range, extended, free };
}

function hover(ranges: string[], time: string, shift = false): string | null {
  const d = dayOf(ranges);
  return span(proposalAt(at(time), d.free, d.extended, shift));
}

function extend(ranges: string[], block: number, side: "left" | "right"): string | null {
  const d = dayOf(ranges);
  const item = planExtension(
    d.clusters[block],
    d.joined.snappedStarts[block],
    d.joined.snappedEnds[block],
    side,
    d.free,
    d.extended,
  );
  return item ? span({ startMs: item.newStartMs, endMs: item.newEndMs }) : null;
}

function fix(ranges: string[], kinds: ("jira" | "draft")[] = []): string[] | null {
  const clusters = buildClusters(ranges.map((r, i) => entry(r, kinds[i] ?? "jira")));
  expect(clusters).toHaveLength(1);
  const plan = planOverlapFix(clusters[0]);
  return plan ? plan.map((item) => span({ startMs: item.newStartMs, endMs: item.newEndMs }) as string) : null;
}

function warning(typedRange: string, blocks: string[]): boolean {
  const [startTime, endTime] = typedRange.split("-");
  const typed = typedSpan({ dateStr: DAY, startTime, endTime }) as TimeRange;
  return typedOverlapWarning(typed, buildClusters(blocks.map((r) => entry(r))), null);
}

interface Case {
  name: string;
  actual: () => unknown;
  expected: unknown;
}

// Legend: "a-b" is a local range of the day; "+1d"/"-1d" marks a time on the next or previous day.
const cases: Case[] = [
  {
    name: "10 min overlap (17 % of the shorter) stays two blocks",
    actual: () => dayOf(["09:00-10:00", "09:50-11:00"]).clusters.map((c) => c.members.length),
    expected: [1, 1],
  },
  {
    name: "30 min overlap (50 %) forms one cluster 09:00-11:00 of 2",
    actual: () => dayOf(["09:00-10:00", "09:30-11:00"]).clusters.map((c) => [span(c), c.members.length]),
    expected: [["09:00-11:00", 2]],
  },
  {
    name: "blocks 4 min apart are drawn joined, without a border between them",
    actual: () => {
      const { joined } = dayOf(["09:00-10:00", "10:04-11:00"]);
      return [clock(joined.snappedStarts[1]), joined.rightBordered, joined.rightRounded, joined.leftRounded];
    },
    expected: ["10:00", [false, true], [false, true], [true, false]],
  },
  {
    name: "blocks 0 and exactly 5 min apart join, 6 min apart stay apart",
    actual: () => {
      const { joined } = dayOf(["09:00-10:00", "10:00-10:30", "10:35-11:00", "11:06-12:00"]);
      return [joined.snappedStarts.map(clock), joined.leftRounded];
    },
    expected: [
      ["09:00", "10:00", "10:30", "11:06"],
      [true, false, false, true],
    ],
  },
  {
    name: "joined blocks cannot be extended towards each other",
    actual: () => [
      extend(["09:00-10:00", "10:04-11:00"], 0, "right"),
      extend(["09:00-10:00", "10:04-11:00"], 1, "left"),
    ],
    expected: [null, null],
  },
  {
    name: "an unmerged overlap changes no joined geometry",
    actual: () => dayOf(["09:00-10:00", "09:50-11:00"]).joined.leftRounded,
    expected: [true, true],
  },
  {
    name: "an empty day that is not today shows 05:30 to 22:00",
    actual: () => span(dayOf([]).range),
    expected: "05:30-22:00",
  },
  {
    name: "a block before 05:30 widens the range to half an hour before it",
    actual: () => span(dayOf(["04:00-05:00", "21:00-23:00"]).range),
    expected: "03:30-23:30",
  },
  {
    name: "hovering 12:10 proposes 11:40-12:40, near no hour",
    actual: () => hover([], "12:10"),
    expected: "11:40-12:40",
  },
  { name: "hovering 12:02 proposes 11:32-12:32 unchanged", actual: () => hover([], "12:02"), expected: "11:32-12:32" },
  { name: "hovering 12:29 snaps 11:59-12:59 to the hours", actual: () => hover([], "12:29"), expected: "12:00-13:00" },
  {
    name: "a 2 h gap between two entries is proposed whole",
    actual: () => hover(["09:00-10:00", "12:00-13:00"], "11:15"),
    expected: "10:00-12:00",
  },
  {
    name: "the stretch before a 06:00 entry runs from 03:30, 150 min, short",
    actual: () => {
      const first = dayOf(["06:00-07:00"]).free[0];
      return [span({ startMs: first.start, endMs: first.end }), first.isShort, hover(["06:00-07:00"], "05:00")];
    },
    expected: ["03:30-06:00", true, "03:30-06:00"],
  },
  {
    name: "a proposal near a block is pushed inside its gap, keeping an hour",
    actual: () => hover(["09:00-10:00"], "10:10"),
    expected: "10:00-11:00",
  },
  { name: "with Shift the proposal is a line", actual: () => hover([], "12:10", true), expected: "12:10-12:10" },
  {
    name: "Shift at a block's left end extends its start to the neighbour's end at 10:00",
    actual: () => extend(["09:00-10:00", "10:30-11:30"], 1, "left"),
    expected: "10:00-11:30",
  },
  {
    name: "the day's first block has no left extension, the last no right one",
    actual: () => [
      extend(["09:00-10:00", "10:30-11:30"], 0, "left"),
      extend(["09:00-10:00", "10:30-11:30"], 1, "right"),
    ],
    expected: [null, null],
  },
  {
    name: "a right extension keeps the start and reaches the next block",
    actual: () => extend(["09:00-10:00", "10:30-11:30"], 0, "right"),
    expected: "09:00-10:30",
  },
  {
    name: "a cluster of 60 and 30 min over 09:00-10:00 is laid out 09:00-09:40, 09:40-10:00",
    actual: () => fix(["09:00-10:00", "09:00-09:30"]),
    expected: ["09:00-09:40", "09:40-10:00"],
  },
  {
    name: "a cluster that holds a draft gets no overlap fix",
    actual: () => fix(["09:00-10:00", "09:00-09:30"], ["jira", "draft"]),
    expected: null,
  },
  {
    name: "a typed entry overlapping a block by 2 min shows no warning",
    actual: () => warning("09:58-10:30", ["09:00-10:00"]),
    expected: false,
  },
  { name: "by 3 min it warns", actual: () => warning("09:57-10:30", ["09:00-10:00"]), expected: true },
  {
    name: "a typed entry ending before its start ends the next day",
    actual: () => span(typedSpan({ dateStr: DAY, startTime: "23:30", endTime: "00:30" })),
    expected: "23:30-00:30+1d",
  },
  {
    name: "snapping takes the nearest target within the distance, the first of equals",
    actual: () => [
      snapToNearest(100, [90, 110], 10),
      snapToNearest(100, [95, 103], 10),
      snapToNearest(100, [80, 120], 10),
    ],
    expected: [90, 103, 100],
  },
  {
    name: "durations: 0m, minutes, hours and both",
    actual: () => [0, -5, 5, 120, 125].map(formatMinutes),
    expected: ["0m", "0m", "5m", "2h", "2h 5m"],
  },
];

describe(`day timeline geometry in ${process.env.TZ}`, () => {
  it.each(cases)("$name", ({ actual, expected }) => {
    expect(actual()).toEqual(expected);
  });
});
