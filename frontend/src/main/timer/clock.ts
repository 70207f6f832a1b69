// Clock texts of the timer bar: the running time in the chosen display format, the start-time
// field's "HH:MM", and reading a typed clock time back.

export type ElapsedFormat = "hh:mm" | "hm_long" | "h_long" | "hh:mm:ss";

export const WIDGET_FORMAT_KEY = "widget-time-format";
export const DEFAULT_WIDGET_FORMAT: ElapsedFormat = "hh:mm:ss";

const pad2 = (n: number) => String(n).padStart(2, "0");

export { formatElapsed } from "../../shared/elapsed";

/** Local "HH:MM" of an instant. */
export function clockText(ms: number): string {
  const d = new Date(ms);
  return `${pad2(d.getHours())}:${pad2(d.getMinutes())}`;
}

export const nowHHMM = (): string => clockText(Date.now());

/** Today (local) at the typed "H:MM" or "HH:MM", seconds 0; null for any other text. */
export function parseClockTime(text: string): Date | null {
  const match = /^(\d{1,2}):(\d{2})$/.exec(text.trim());
  if (!match) return null;
  const hours = Number(match[1]);
  const minutes = Number(match[2]);
  if (hours > 23 || minutes > 59) return null;
  const d = new Date();
  d.setHours(hours, minutes, 0, 0);
  return d;
}

/** A start typed as a clock time names the latest such moment not after now. */
export function notInFuture(start: Date, now = Date.now()): number {
  const ms = start.getTime();
  return ms > now ? ms - 86_400_000 : ms;
}

/** Whole running seconds from a start, never below 0. */
export const runningSeconds = (startedAtMs: number | null, now = Date.now()): number =>
  startedAtMs === null ? 0 : Math.max(0, Math.floor((now - startedAtMs) / 1000));
