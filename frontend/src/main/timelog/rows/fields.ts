// The texts of a row's date, start, end and duration fields: how they read, how typing in one
// moves the others, and what leaving them asks the core to store.
import dayjs from "dayjs";
import { formatDuration, localDayText } from "../../../shared/helpers";
import type { EpochMs } from "../../../shared/types";

const DAY_SEC = 86_400;

/** "H:mm" or "HH:mm" with hours 0-23 and minutes 0-59, as minutes after midnight; else null. */
export function parseClock(text: string): { hours: number; minutes: number } | null {
  const m = /^(\d{1,2}):(\d{2})$/.exec(text.trim());
  if (!m) return null;
  const hours = Number(m[1]);
  const minutes = Number(m[2]);
  return hours <= 23 && minutes <= 59 ? { hours, minutes } : null;
}

/** "2h 30m", "2h", "45m", "1h90m" or bare minutes ("90") as seconds; null when empty, 0 or unreadable. */
export function parseDurationText(text: string): number | null {
  const t = text.trim().toLowerCase();
  if (t === "") return null;
  const hm = /^(?:(\d+)\s*h)?\s*(?:(\d+)\s*m)?$/.exec(t);
  if (hm && (hm[1] !== undefined || hm[2] !== undefined)) {
    const sec = 3600 * Number(hm[1] ?? 0) + 60 * Number(hm[2] ?? 0);
    return sec > 0 ? sec : null;
  }
  if (/^\d+$/.test(t)) {
    const sec = 60 * Number(t);
    return sec > 0 ? sec : null;
  }
  return null;
}

const two = (n: number) => String(n).padStart(2, "0");
export const clockText = (c: { hours: number; minutes: number }) => `${two(c.hours)}:${two(c.minutes)}`;
export const formatClock = (ms: EpochMs) => dayjs(ms).format("HH:mm");

export interface FieldTexts {
  date: string;
  start: string;
  end: string;
  duration: string;
}

export interface Stored {
  startMs: EpochMs;
  durationSec: number;
}

export const storedTexts = ({ startMs, durationSec }: Stored): FieldTexts => ({
  date: localDayText(new Date(startMs)),
  start: formatClock(startMs),
  end: formatClock(startMs + durationSec * 1000),
  duration: formatDuration(durationSec),
});

const minutesOf = (c: { hours: number; minutes: number }) => c.hours * 60 + c.minutes;

/** The duration a start and end give, an end not after the start counting as the next day. */
export function rangeSeconds(start: string, end: string): number | null {
  const s = parseClock(start);
  const e = parseClock(end);
  if (!s || !e) return null;
  let diff = minutesOf(e) - minutesOf(s);
  if (diff <= 0) diff += 24 * 60;
  return diff * 60;
}

/** The end a start and a duration give, on a 24-hour clock. */
export function endAfter(start: string, durationSec: number): string | null {
  const s = parseClock(start);
  if (!s) return null;
  const total = (minutesOf(s) + Math.floor(durationSec / 60)) % (24 * 60);
  return clockText({ hours: Math.floor(total / 60), minutes: total % 60 });
}

export const endIsNextDay = (start: string, end: string): boolean => {
  const s = parseClock(start);
  const e = parseClock(end);
  return !!s && !!e && minutesOf(e) < minutesOf(s);
};

export type Typed = { start: boolean; end: boolean; duration: boolean; last: "range" | "duration" | null };
export const NOTHING_TYPED: Typed = { start: false, end: false, duration: false, last: null };

/** The fields after typing `text` into `field`, with the coupled field moved. */
export function typeInto(
  texts: FieldTexts,
  typed: Typed,
  field: "start" | "end" | "duration",
  text: string,
  stored: Stored,
): { texts: FieldTexts; typed: Typed } {
  const next = { ...texts, [field]: text };
  const nowTyped: Typed = { ...typed, [field]: true, last: field === "duration" ? "duration" : "range" };
  if (field === "duration") {
    const sec = parseDurationText(text);
    const end = sec === null ? null : endAfter(next.start, sec);
    if (end !== null) next.end = end;
  } else if (field === "start" && keepsLongDuration(stored, nowTyped)) {
    // A worklog of a day or more keeps its length when only its start moves.
    const end = endAfter(next.start, stored.durationSec);
    if (end !== null) next.end = end;
    next.duration = formatDuration(stored.durationSec);
  } else {
    const sec = rangeSeconds(next.start, next.end);
    if (sec !== null) next.duration = formatDuration(sec);
  }
  return { texts: next, typed: nowTyped };
}

const keepsLongDuration = (stored: Stored, typed: Typed) =>
  stored.durationSec >= DAY_SEC && !typed.end && !typed.duration;

/** A local day's instant at a clock time, seconds 0. */
const atClock = (dayOfMs: EpochMs, c: { hours: number; minutes: number }) =>
  dayjs(dayOfMs).hour(c.hours).minute(c.minutes).second(0).millisecond(0).valueOf();

export type Commit =
  | { kind: "none" }
  | { kind: "restore" }
  | { kind: "update"; startedAtMs: EpochMs | null; durationSec: number; texts: FieldTexts };

/** What leaving the row's fields after typing asks for. */
export function commitFields(texts: FieldTexts, typed: Typed, stored: Stored): Commit {
  if (typed.last === null) return { kind: "none" };
  const storedT = storedTexts(stored);
  if (typed.last === "duration") {
    const sec = parseDurationText(texts.duration);
    if (sec === null) return { kind: "restore" };
    const startChanged = typed.start && texts.start.trim() !== storedT.start;
    if (startChanged) {
      const s = parseClock(texts.start);
      if (!s) return { kind: "restore" };
      return {
        kind: "update",
        startedAtMs: atClock(stored.startMs, s),
        durationSec: sec,
        texts: { ...texts, start: clockText(s) },
      };
    }
    if (sec === Math.floor(stored.durationSec / 60) * 60) return { kind: "none" };
    return { kind: "update", startedAtMs: null, durationSec: sec, texts };
  }
  const s = parseClock(texts.start);
  const e = parseClock(texts.end);
  if (!s || !e) return { kind: "restore" };
  const rewritten = { ...texts, start: clockText(s), end: clockText(e) };
  if (rewritten.start === storedT.start && rewritten.end === storedT.end) return { kind: "none" };
  const newStart = atClock(stored.startMs, s);
  if (keepsLongDuration(stored, typed))
    return { kind: "update", startedAtMs: newStart, durationSec: stored.durationSec, texts: rewritten };
  let newEnd = atClock(stored.startMs, e);
  if (newEnd <= newStart) newEnd = dayjs(newEnd).add(1, "day").valueOf();
  return {
    kind: "update",
    startedAtMs: newStart,
    durationSec: Math.round((newEnd - newStart) / 1000),
    texts: rewritten,
  };
}

/** The new start when the row moves to another day: that day at the stored start's clock time. */
export function movedToDay(day: string, storedStartMs: EpochMs): EpochMs {
  const t = dayjs(storedStartMs);
  return dayjs(day).hour(t.hour()).minute(t.minute()).second(t.second()).millisecond(0).valueOf();
}
