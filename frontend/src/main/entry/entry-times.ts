// The manual entry's time arithmetic: minute wrap of the time fields, the total, and where the
// next entry starts after a save.
import dayjs from "dayjs";
import type { DayText, EpochMs } from "../../shared/types";

export type TimeInputMode = "endtime" | "duration";
export const TIME_INPUT_MODE_KEY = "time-input-mode";

export const QUICK_DURATIONS = [
  { label: "15m", minutes: 15 },
  { label: "30m", minutes: 30 },
  { label: "1h", minutes: 60 },
  { label: "2h", minutes: 120 },
  { label: "4h", minutes: 240 },
  { label: "8h", minutes: 480 },
] as const;

const HM = /^(\d{1,2}):(\d{2})$/;
const readHm = (t: string): { h: number; m: number } | null => {
  const m = HM.exec(t);
  if (!m) return null;
  const h = Number(m[1]);
  const min = Number(m[2]);
  return h <= 23 && min <= 59 ? { h, m: min } : null;
};
const two = (n: number) => String(n).padStart(2, "0");
const hmText = (minutes: number) => {
  const wrapped = ((minutes % 1440) + 1440) % 1440;
  return `${two(Math.floor(wrapped / 60))}:${two(wrapped % 60)}`;
};

/** A step of the minutes past 59 or below 00 carries into the hour, as a clock does. */
export function fixMinuteWrap(oldValue: string, newValue: string): string {
  const a = readHm(oldValue);
  const b = readHm(newValue);
  if (!a || !b || a.h !== b.h) return newValue;
  if (a.m === 59 && b.m === 0) return hmText(b.h * 60 + 60);
  if (a.m === 0 && b.m === 59) return hmText(b.h * 60 + 59 - 60);
  return newValue;
}

/** start + minutes on a 24-hour clock; null when start is not a time. */
export function addMinutes(start: string, minutes: number): string | null {
  const s = readHm(start);
  return s ? hmText(s.h * 60 + s.m + minutes) : null;
}

/** The chosen day at a time (seconds 0), or null when either does not read. */
export function dayAt(day: DayText, time: string): EpochMs | null {
  const t = readHm(time);
  const d = dayjs(day, "YYYY-MM-DD");
  if (!t || !/^\d{4}-\d{2}-\d{2}$/.test(day) || !d.isValid()) return null;
  return d.hour(t.h).minute(t.m).second(0).millisecond(0).valueOf();
}

/** The whole number at the start of a duration text, or null. */
export function leadingMinutes(text: string): number | null {
  const m = /^\s*(-?\d+)/.exec(text);
  return m ? Number(m[1]) : null;
}

export const endIsNextDay = (start: string, end: string): boolean => {
  const s = readHm(start);
  const e = readHm(end);
  return !!s && !!e && e.h * 60 + e.m < s.h * 60 + s.m;
};

export interface EntryFields {
  mode: TimeInputMode;
  day: DayText;
  startTime: string;
  endTime: string;
  durationText: string;
}

/** The entry's start and its length in seconds; null when the start does not read. */
export function entrySpan(f: EntryFields): { startMs: EpochMs; durationSec: number } | null {
  const startMs = dayAt(f.day, f.startTime);
  if (startMs === null) return null;
  if (f.mode === "duration") {
    const minutes = leadingMinutes(f.durationText);
    return { startMs, durationSec: minutes === null ? NaN : minutes * 60 };
  }
  let endMs = dayAt(f.day, f.endTime);
  if (endMs === null) return { startMs, durationSec: NaN };
  if (endMs < startMs) endMs = dayjs(endMs).add(1, "day").valueOf();
  return { startMs, durationSec: Math.round((endMs - startMs) / 1000) };
}

/** Minutes shown as "Total duration": 0 when the entry does not read or is not positive. */
export function totalMinutes(f: EntryFields): number {
  if (f.mode === "duration") {
    const m = leadingMinutes(f.durationText);
    return m !== null && m > 0 ? m : 0;
  }
  const span = entrySpan(f);
  if (!span || !Number.isFinite(span.durationSec) || span.durationSec <= 0) return 0;
  return Math.floor(span.durationSec / 60);
}

/** "1h 30m", "2h", "45m", or "—" for nothing. */
export function formatTotal(minutes: number): string {
  if (minutes <= 0) return "—";
  const h = Math.floor(minutes / 60);
  const m = minutes % 60;
  return [h > 0 ? `${h}h` : "", m > 0 ? `${m}m` : ""].filter(Boolean).join(" ");
}

/** Where the next entry starts: at the saved one's end, on the end's day. */
export function nextAfterSave(
  f: EntryFields,
  saved: { startMs: EpochMs; durationSec: number },
): Pick<EntryFields, "day" | "startTime" | "endTime"> {
  const end = dayjs(saved.startMs + saved.durationSec * 1000);
  const startTime = end.format("HH:mm");
  return {
    day: end.format("YYYY-MM-DD"),
    startTime,
    endTime: f.mode === "endtime" ? (addMinutes(startTime, 15) ?? f.endTime) : f.endTime,
  };
}
