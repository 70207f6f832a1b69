// Pure helpers shared by the views of both windows.
import type { Dayjs } from "dayjs";
import type { DayText, IssueRecord, LogEntry } from "./types";

const pad = (n: number, width = 2) => String(n).padStart(width, "0");

/** The local day of a date as "YYYY-MM-DD", without a date library: it runs for every entry of a month. */
export const localDayText = (date: Date): DayText =>
  `${pad(date.getFullYear(), 4)}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;

/**
 * A local moment as "DD.MM.YYYY HH:mm:ss" (the date library's text for an invalid one), without
 * a date library: it runs for every entry of an export.
 */
export const localDateTimeText = (date: Date): string =>
  Number.isNaN(date.getTime())
    ? "Invalid Date"
    : `${pad(date.getDate())}.${pad(date.getMonth() + 1)}.${pad(date.getFullYear(), 4)} ` +
      `${pad(date.getHours())}:${pad(date.getMinutes())}:${pad(date.getSeconds())}`;

export function isIssueClosed(issue: Pick<IssueRecord, "statusCategory">): boolean {
  return issue.statusCategory === "done";
}

/** What a time field may hold: digits and at most one colon (the first). */
export function filterTimeInput(text: string): string {
  const kept = text.replace(/[^0-9:]/g, "");
  const colon = kept.indexOf(":");
  return colon < 0 ? kept : kept.slice(0, colon + 1) + kept.slice(colon + 1).replace(/:/g, "");
}

/** "1h 30m" from one whole hour on, else "45m"; seconds below a minute are dropped. */
export function formatDuration(seconds: number): string {
  const hours = Math.floor(seconds / 3600);
  const minutes = Math.floor((seconds % 3600) / 60);
  return hours > 0 ? `${hours}h ${minutes}m` : `${minutes}m`;
}

/** A date for a timestamp in the core's form "2024-03-01T23:30:00.000+0000". */
export function parseJiraDate(text: string): Date {
  return new Date(text.replace("+0000", "Z"));
}

/**
 * The extra day on each side of a local day range that the UTC days of Jira's worklog query
 * need: east of UTC local days begin the UTC day before, west of it they end the UTC day after.
 * Each side is judged by the offset in force at that instant, not today's: a zone that changes
 * offset would otherwise lose the first or last hour of a day in the other season.
 */
export function getJqlPadding(start: Date = new Date(), end: Date = start): { startPad: 0 | 1; endPad: 0 | 1 } {
  // getTimezoneOffset is UTC minus local time, in minutes.
  return { startPad: start.getTimezoneOffset() < 0 ? 1 : 0, endPad: end.getTimezoneOffset() > 0 ? 1 : 0 };
}

export function toJqlDates(start: Dayjs, end: Dayjs): { startDate: string; endDate: string } {
  const { startPad, endPad } = getJqlPadding(start.toDate(), end.toDate());
  return {
    startDate: start.subtract(startPad, "day").format("YYYY-MM-DD"),
    endDate: end.add(endPad, "day").format("YYYY-MM-DD"),
  };
}

export function entryId(entry: LogEntry): string {
  return entry.kind === "jira" ? entry.entry.id : entry.draft.id;
}

/** A row's identity: a worklog keeps the id it was created under after Jira gives it its own. */
export function stableEntryId(entry: LogEntry): string {
  return entry.kind === "jira" ? entry.entry.clientId || entry.entry.id : entry.draft.id;
}

export function entryDurationSec(entry: LogEntry): number {
  return entry.kind === "jira" ? entry.entry.timeSpentSeconds : entry.draft.durationSec;
}

export function entryComment(entry: LogEntry): string | null {
  return entry.kind === "jira" ? entry.entry.comment : entry.draft.comment;
}

/** An error as the user sees it: its text without a leading "Error: ". */
export function userErrorText(reason: unknown): string {
  const text = reason instanceof Error ? reason.message : typeof reason === "string" ? reason : String(reason);
  return text.replace("Error: ", "");
}

/** The text of a failure: the core rejects with texts, other failures with errors or error-like objects. */
export function errorMessage(reason: unknown): string {
  if (reason instanceof Error) return reason.message;
  if (typeof reason === "string") return reason;
  if (reason && typeof reason === "object" && "message" in reason)
    return String((reason as { message: unknown }).message);
  return String(reason);
}
