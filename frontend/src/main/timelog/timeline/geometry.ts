// The day timeline's geometry: pure functions of the day's entries, the time and the canvas
// width. Nothing here draws or touches the page, so every rule can be tested as a table.

export const MINUTE = 60_000;
export const HOUR = 60 * MINUTE;

/** Shortest range a click or drag may hand on. */
export const MIN_ENTRY_MS = MINUTE;
/** Blocks this close are drawn joined; least overlap that merges two entries. */
export const JOIN_MS = 5 * MINUTE;
export const TICK_MS = 10 * MINUTE;
export const HALF_PROPOSAL_MS = 30 * MINUTE;
export const SHORT_GAP_MS = 180 * MINUTE;
export const ANCHOR_SNAP_MS = 2 * MINUTE;
export const EDGE_SNAP_MS = 3 * MINUTE;
export const OVERLAP_RATIO = 0.3;
export const PREVIEW_OVERLAP_MS = 2 * MINUTE;
export const EXTRA_RANGE_MS = 2 * HOUR;
export const SHIFT_GAP_MAX_MS = 8 * HOUR;

export const LONG_PRESS_MS = 80;
export const DRAG_THRESHOLD_PX = 4;
export const CANVAS_HEIGHT = 63;
export const BAR_HEIGHT = 46;
export const BLOCK_TOP = 4;
export const BLOCK_HEIGHT = 38;
export const EDGE_ZONE_PX = 22;
export const HOUR_LABEL_TOP = 49;
/** A line every hour unless hours are closer than this, then every two. */
const MIN_HOUR_SPACING_PX = 38;

/** One block's worth of a worklog or draft, in epoch ms. */
export interface TimelineEntry {
  entryId: string;
  kind: "jira" | "draft";
  /** The issue key, or "Tracking" for a draft. */
  label: string;
  startMs: number;
  endMs: number;
}

export interface Cluster {
  startMs: number;
  endMs: number;
  /** In order of start. */
  members: TimelineEntry[];
}

export interface JoinedGeometry {
  snappedStarts: number[];
  snappedEnds: number[];
  leftRounded: boolean[];
  rightRounded: boolean[];
  rightBordered: boolean[];
}

export interface TimeRange {
  startMs: number;
  endMs: number;
}

export interface FreeInterval {
  start: number;
  end: number;
  isShort: boolean;
}

export interface FixItem {
  entryId: string;
  newStartMs: number;
  newEndMs: number;
}

/** The entry being typed in the manual-entry panel. */
export interface TypedEntry {
  dateStr: string;
  startTime: string;
  endTime: string;
}

export interface TimerSpan {
  isRunning: boolean;
  startedAt: number | null;
}

/** Entries whose overlap is both long and a large share of the shorter one form one cluster. */
export function buildClusters(entries: readonly TimelineEntry[]): Cluster[] {
  const sorted = [...entries].sort((a, b) => a.startMs - b.startMs);
  const clusters: Cluster[] = [];
  for (const entry of sorted) {
    const last = clusters[clusters.length - 1];
    if (last) {
      const overlap = Math.min(last.endMs, entry.endMs) - Math.max(last.startMs, entry.startMs);
      const shorter = Math.min(last.endMs - last.startMs, entry.endMs - entry.startMs);
      if (overlap >= JOIN_MS && shorter > 0 && overlap / shorter >= OVERLAP_RATIO) {
        last.members.push(entry);
        last.endMs = Math.max(last.endMs, entry.endMs);
        continue;
      }
    }
    clusters.push({ startMs: entry.startMs, endMs: entry.endMs, members: [entry] });
  }
  return clusters;
}

/** Clusters at most five minutes apart are drawn as one shape: the second starts at the first's end. */
export function snapAdjacentClusters(clusters: readonly Cluster[]): JoinedGeometry {
  const n = clusters.length;
  const geometry: JoinedGeometry = {
    snappedStarts: clusters.map((c) => c.startMs),
    snappedEnds: clusters.map((c) => c.endMs),
    leftRounded: new Array<boolean>(n).fill(true),
    rightRounded: new Array<boolean>(n).fill(true),
    rightBordered: new Array<boolean>(n).fill(true),
  };
  for (let i = 0; i + 1 < n; i++) {
    const gap = clusters[i + 1].startMs - clusters[i].endMs;
    if (gap < 0 || gap > JOIN_MS) continue;
    geometry.snappedStarts[i + 1] = clusters[i].endMs;
    geometry.rightRounded[i] = false;
    geometry.rightBordered[i] = false;
    geometry.leftRounded[i + 1] = false;
  }
  return geometry;
}

/** Epoch ms of a local time on a "YYYY-MM-DD" day; minutes may run past midnight. */
export function localTimeOnDay(day: string, hours: number, minutes: number): number {
  const [y, m, d] = day.split("-").map(Number);
  return new Date(y, m - 1, d, hours, minutes).getTime();
}

/** The local "YYYY-MM-DD" of an instant. */
export function dayOf(ms: number): string {
  const d = new Date(ms);
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

const CLOCK = /^(\d{1,2}):(\d{2})$/;

/** The typed entry's span on its day (an end before the start is on the next day), or null when unreadable. */
export function typedSpan(typed: TypedEntry | null): TimeRange | null {
  if (!typed) return null;
  const start = CLOCK.exec(typed.startTime);
  const end = CLOCK.exec(typed.endTime);
  if (!start || !end) return null;
  const [sh, sm, eh, em] = [start[1], start[2], end[1], end[2]].map(Number);
  if (sh > 23 || eh > 23 || sm > 59 || em > 59) return null;
  const startMs = localTimeOnDay(typed.dateStr, sh, sm);
  let endMs = localTimeOnDay(typed.dateStr, eh, em);
  if (endMs < startMs) endMs = localTimeOnDay(typed.dateStr, eh + 24, em);
  return { startMs, endMs };
}

export interface RangeInput {
  day: string;
  clusters: readonly Cluster[];
  nowMs: number;
  timer: TimerSpan | null;
  typed: TypedEntry | null;
}

/** 05:30 to 22:00, widened with a half-hour margin to hold every block, the present and the typed entry. */
export function visibleRange({ day, clusters, nowMs, timer, typed }: RangeInput): TimeRange {
  let startMs = localTimeOnDay(day, 5, 30);
  let endMs = localTimeOnDay(day, 22, 0);
  const widen = (s: number, e: number) => {
    if (s < startMs) startMs = s - HALF_PROPOSAL_MS;
    if (e > endMs) endMs = e + HALF_PROPOSAL_MS;
  };
  for (const c of clusters) widen(c.startMs, c.endMs);
  if (dayOf(nowMs) === day) {
    if (nowMs < startMs) startMs = nowMs - HALF_PROPOSAL_MS;
    if (timer?.isRunning && nowMs > endMs) endMs = nowMs + HALF_PROPOSAL_MS;
  }
  const span = typed?.dateStr === day ? typedSpan(typed) : null;
  if (span) widen(span.startMs, span.endMs);
  return { startMs, endMs };
}

export function extendedRange(range: TimeRange): TimeRange {
  return { startMs: range.startMs - EXTRA_RANGE_MS, endMs: range.endMs + EXTRA_RANGE_MS };
}

/** The running timer's block, today only: from its start to now. */
export function timerSpan(day: string, timer: TimerSpan | null, nowMs: number): TimeRange | null {
  if (!timer?.isRunning || timer.startedAt == null || dayOf(nowMs) !== day) return null;
  return { startMs: timer.startedAt, endMs: Math.max(timer.startedAt, nowMs) };
}

/** The uncovered stretches of the extended range; the busy stretches may come in any order. */
export function computeFreeIntervals(busy: readonly TimeRange[], extended: TimeRange): FreeInterval[] {
  const sorted = [...busy].sort((a, b) => a.startMs - b.startMs);
  const merged: TimeRange[] = [];
  for (const b of sorted) {
    const last = merged[merged.length - 1];
    if (last && b.startMs <= last.endMs) last.endMs = Math.max(last.endMs, b.endMs);
    else merged.push({ ...b });
  }
  const free: FreeInterval[] = [];
  let cursor = extended.startMs;
  const add = (start: number, end: number) => {
    if (end > start) free.push({ start, end, isShort: end - start < SHORT_GAP_MS });
  };
  for (const b of merged) {
    add(cursor, Math.min(b.startMs, extended.endMs));
    cursor = Math.max(cursor, b.endMs);
  }
  add(cursor, extended.endMs);
  return free;
}

/** Local whole hours from the first at or after `fromMs` up to `toMs`, every `stepHours`. */
export function localWholeHours(fromMs: number, toMs: number, stepHours = 1): number[] {
  const first = new Date(fromMs);
  first.setMinutes(0, 0, 0);
  if (first.getTime() < fromMs) first.setHours(first.getHours() + 1);
  const hours: number[] = [];
  for (let t = first.getTime(); t <= toMs;) {
    hours.push(t);
    const next = new Date(t);
    next.setHours(next.getHours() + stepHours);
    // A day whose clock goes back repeats an hour: step in real time past it.
    t = next.getTime() > t ? next.getTime() : t + stepHours * HOUR;
  }
  return hours;
}

export function hourLines(range: TimeRange, width: number): number[] {
  const hours = (range.endMs - range.startMs) / HOUR;
  const step = width / hours < MIN_HOUR_SPACING_PX ? 2 : 1;
  return localWholeHours(range.startMs, range.endMs, step);
}

export function timeToX(t: number, range: TimeRange, width: number): number {
  const x = ((t - range.startMs) / (range.endMs - range.startMs)) * width;
  return Math.min(width + 2, Math.max(-2, x));
}

export function xToTime(x: number, range: TimeRange, width: number): number {
  const clamped = Math.min(width, Math.max(0, x));
  return range.startMs + (width > 0 ? clamped / width : 0) * (range.endMs - range.startMs);
}

/**
 * What a time in a free interval may snap to: its real edges (not the open ends of the extended
 * range), then every whole local hour inside it. Local hours rather than multiples of an hour in
 * epoch time, so that in a zone such as UTC+5:30 the snaps land on the hour lines drawn.
 */
export function snapCandidates(interval: FreeInterval, extended: TimeRange): number[] {
  const targets: number[] = [];
  if (interval.start !== extended.startMs) targets.push(interval.start);
  if (interval.end !== extended.endMs) targets.push(interval.end);
  targets.push(...localWholeHours(interval.start, interval.end));
  return targets;
}

/** The target nearest to `t` within `distance`; the first listed wins a tie; `t` itself when none. */
export function snapToNearest(t: number, targets: readonly number[], distance: number): number {
  let best = t;
  let bestDistance = Infinity;
  for (const target of targets) {
    const d = Math.abs(target - t);
    if (d <= distance && d < bestDistance) {
      best = target;
      bestDistance = d;
    }
  }
  return best;
}

export function intervalAt(t: number, intervals: readonly FreeInterval[]): FreeInterval | null {
  return intervals.find((iv) => t >= iv.start && t <= iv.end) ?? null;
}

/** The new entry proposed under the pointer at `t`: a line with Shift, a short gap whole, else an hour around t. */
export function proposalAt(
  t: number,
  intervals: readonly FreeInterval[],
  extended: TimeRange,
  shift: boolean,
): TimeRange | null {
  const interval = intervalAt(t, intervals);
  if (!interval) return null;
  if (shift) return { startMs: t, endMs: t };
  if (interval.isShort) return { startMs: interval.start, endMs: interval.end };
  let startMs = t - HALF_PROPOSAL_MS;
  let endMs = t + HALF_PROPOSAL_MS;
  if (startMs < interval.start) {
    startMs = interval.start;
    endMs = Math.min(startMs + 2 * HALF_PROPOSAL_MS, interval.end);
  } else if (endMs > interval.end) {
    endMs = interval.end;
    startMs = Math.max(endMs - 2 * HALF_PROPOSAL_MS, interval.start);
  }
  const targets = snapCandidates(interval, extended);
  const snappedStart = snapToNearest(startMs, targets, EDGE_SNAP_MS);
  const snappedEnd = snapToNearest(endMs, targets, EDGE_SNAP_MS);
  return snappedStart < snappedEnd ? { startMs: snappedStart, endMs: snappedEnd } : { startMs, endMs };
}

export type Side = "left" | "right";

/** Stretches a single block to the neighbour on one side; none towards the open ends of the day. */
export function planExtension(
  cluster: Cluster,
  joinedStart: number,
  joinedEnd: number,
  side: Side,
  intervals: readonly FreeInterval[],
  extended: TimeRange,
): FixItem | null {
  if (side === "left") {
    const interval = intervals.find((iv) => iv.end === joinedStart);
    if (!interval || interval.start === extended.startMs) return null;
    const member = cluster.members[0];
    return { entryId: member.entryId, newStartMs: interval.start, newEndMs: member.endMs };
  }
  const interval = intervals.find((iv) => iv.start === joinedEnd);
  if (!interval || interval.end === extended.endMs) return null;
  const member = cluster.members.reduce((latest, m) => (m.endMs > latest.endMs ? m : latest));
  return { entryId: member.entryId, newStartMs: member.startMs, newEndMs: interval.end };
}

/**
 * Lays a cluster's entries end to end over its extent, each shrunk in proportion to its length.
 * Only the Jira worklogs of a plan are written, so a cluster that holds a draft gets no plan:
 * the worklogs would shrink while the draft kept its place and the overlap.
 */
export function planOverlapFix(cluster: Cluster): FixItem[] | null {
  const { members } = cluster;
  if (members.length < 2 || members.some((m) => m.kind === "draft")) return null;
  const span = cluster.endMs - cluster.startMs;
  const total = members.reduce((sum, m) => sum + (m.endMs - m.startMs), 0);
  if (span === 0 || total === 0) return null;
  const plan: FixItem[] = [];
  let cursor = cluster.startMs;
  members.forEach((m, i) => {
    const end = i === members.length - 1 ? cluster.endMs : cursor + Math.round(((m.endMs - m.startMs) / total) * span);
    plan.push({ entryId: m.entryId, newStartMs: cursor, newEndMs: end });
    cursor = end;
  });
  return plan;
}

/** Overlap of two spans, in ms (negative when apart). */
export function overlapMs(a: TimeRange, b: TimeRange): number {
  return Math.min(a.endMs, b.endMs) - Math.max(a.startMs, b.startMs);
}

/** The typed entry warns when it overlaps a cluster or the running timer by more than two minutes. */
export function typedOverlapWarning(typed: TimeRange, clusters: readonly Cluster[], timer: TimeRange | null): boolean {
  return [...clusters, ...(timer ? [timer] : [])].some((span) => overlapMs(span, typed) > PREVIEW_OVERLAP_MS);
}

const pad2 = (n: number) => String(n).padStart(2, "0");

export function formatClock(ms: number): string {
  const d = new Date(ms);
  return `${pad2(d.getHours())}:${pad2(d.getMinutes())}`;
}

/** "2h 5m", "2h", "5m"; "0m" for nothing. */
export function formatMinutes(minutes: number): string {
  if (minutes <= 0) return "0m";
  const h = Math.floor(minutes / 60);
  const m = minutes % 60;
  return [h > 0 ? `${h}h` : "", m > 0 ? `${m}m` : ""].filter(Boolean).join(" ");
}

/** A span's length for labels: rounded to the minute. */
export function spanMinutes(span: TimeRange): number {
  return Math.round((span.endMs - span.startMs) / MINUTE);
}

/** A span's length for the tooltip: whole minutes of whole seconds. */
export function spanMinutesFromSeconds(span: TimeRange): number {
  return Math.floor(Math.floor((span.endMs - span.startMs) / 1000) / 60);
}

export function roundToMinute(ms: number): number {
  return Math.round(ms / MINUTE) * MINUTE;
}
