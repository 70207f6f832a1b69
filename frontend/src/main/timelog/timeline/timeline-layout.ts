// The layout of one day on the timeline: what the model reads from its inputs and the clock, and
// where blocks, free intervals, the timer, the typed entry and the hour lines fall.
import {
  buildClusters,
  computeFreeIntervals,
  dayOf,
  extendedRange,
  hourLines,
  snapAdjacentClusters,
  timerSpan,
  typedOverlapWarning,
  typedSpan,
  visibleRange,
  type Cluster,
  type FixItem,
  type FreeInterval,
  type JoinedGeometry,
  type Side,
  type TimelineEntry,
  type TimeRange,
  type TimerSpan,
  type TypedEntry,
} from "./geometry";

export interface TimelineInputs {
  day: string;
  entries: readonly TimelineEntry[];
  selectedEntryId: string | null;
  inserting: TypedEntry | null;
  timer: TimerSpan | null;
}

export interface Clock {
  /** Monotonic ms for tweens. */
  now: () => number;
  /** Wall-clock epoch ms for the layout. */
  wallNow: () => number;
  setTimeout: (fn: () => void, ms: number) => unknown;
  clearTimeout: (handle: unknown) => void;
}

export const browserClock: Clock = {
  now: () => performance.now(),
  wallNow: () => Date.now(),
  setTimeout: (fn, ms) => window.setTimeout(fn, ms),
  clearTimeout: (handle) => window.clearTimeout(handle as number),
};

export interface Layout {
  day: string;
  nowMs: number;
  isToday: boolean;
  width: number;
  entries: readonly TimelineEntry[];
  clusters: Cluster[];
  joined: JoinedGeometry;
  range: TimeRange;
  extended: TimeRange;
  free: FreeInterval[];
  hours: number[];
  timer: TimeRange | null;
  /** The typed entry's span when it is on this day. */
  typed: TimeRange | null;
  typedWarning: boolean;
}

/** Which part of the canvas the pointer is over. */
export type HoverTarget =
  | { kind: "block"; index: number }
  | { kind: "cluster"; index: number }
  | { kind: "zone"; index: number; side: Side; item: FixItem }
  | { kind: "gap"; interval: FreeInterval; left: number; right: number }
  | null;

/** The day laid out at `nowMs` for a canvas `width` CSS pixels wide; with Shift held the typed entry frees its span. */
export function computeLayout(inputs: TimelineInputs, nowMs: number, width: number, shift: boolean): Layout {
  const { day, entries, inserting, timer } = inputs;
  const clusters = buildClusters(entries);
  const joined = snapAdjacentClusters(clusters);
  const visible = day ? visibleRange({ day, clusters, nowMs, timer, typed: inserting }) : { startMs: 0, endMs: 1 };
  const extended = extendedRange(visible);
  const timerBlock = day ? timerSpan(day, timer, nowMs) : null;
  const typed = inserting && inserting.dateStr === day ? typedSpan(inserting) : null;
  const busy: TimeRange[] = clusters.map((_, i) => ({
    startMs: joined.snappedStarts[i],
    endMs: joined.snappedEnds[i],
  }));
  if (timerBlock) busy.push(timerBlock);
  if (typed && !shift) busy.push(typed);
  const free = computeFreeIntervals(busy, extended);
  const typedWarning = !!typed && typedOverlapWarning(typed, clusters, timerBlock);
  return {
    day,
    nowMs,
    isToday: !!day && dayOf(nowMs) === day,
    width,
    entries,
    clusters,
    joined,
    range: visible,
    extended,
    free,
    hours: width > 0 ? hourLines(visible, width) : [],
    timer: timerBlock,
    typed,
    typedWarning,
  };
}
