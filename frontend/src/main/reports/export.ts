// The period's entries as an Office Open XML workbook that the web view downloads. The
// spreadsheet writer is large, so it is fetched on the first export and never with the page.
import dayjs from "dayjs";
import type { Workbook } from "exceljs";
import { entryDurationSec, localDateTimeText } from "../../shared/helpers";
import type { DayText, LogEntry } from "../../shared/types";

type SpreadsheetWriter = typeof import("exceljs");

let writer: Promise<SpreadsheetWriter> | null = null;

export function loadSpreadsheetWriter(): Promise<SpreadsheetWriter> {
  writer ??= import("exceljs").then(
    (mod) => ((mod as { default?: SpreadsheetWriter }).default ?? mod) as SpreadsheetWriter,
    (err: unknown) => {
      // A failed fetch (the page went away mid-load) may succeed on the next click.
      writer = null;
      throw err;
    },
  );
  return writer;
}

export const XLSX_TYPE = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
export const DETAILS_COLUMNS = [
  { header: "Initiative", key: "initiative", width: 30 },
  { header: "Issues", key: "issue", width: 60 },
  { header: "Work start time", key: "started", width: 22 },
  { header: "Time spent (hours)", key: "hours", width: 18 },
] as const;

export interface ExportRow {
  initiative: string;
  issue: string;
  started: string;
  hours: number;
}

function initiativeText(key: string | null | undefined, summary: string | null | undefined): string {
  if (!key) return "";
  return `${key}: ${summary ?? ""}`.trim().replace(/:\s*$/, "");
}

/** One row per entry, in the entry list's order. Every text is a plain string, never a formula. */
export function exportRows(entries: LogEntry[]): ExportRow[] {
  return entries.map((e) => {
    const started = localDateTimeText(e.started);
    const hours = Math.round((entryDurationSec(e) / 3600) * 100) / 100;
    if (e.kind === "draft") return { initiative: "Unassigned", issue: "(unassigned draft)", started, hours };
    return {
      initiative: initiativeText(e.issue.initiativeKey, e.issue.initiativeSummary),
      issue: `${e.issue.issueKey}: ${e.issue.summary}`,
      started,
      hours,
    };
  });
}

export function buildWorkbook(
  excel: SpreadsheetWriter,
  rows: ExportRow[],
  fullName: string,
  now = new Date(),
): Workbook {
  const book = new excel.Workbook();
  book.creator = fullName || "Quillo";
  book.created = now;
  const sheet = book.addWorksheet("Details");
  sheet.columns = DETAILS_COLUMNS.map((c) => ({ ...c }));
  sheet.getRow(1).font = { bold: true };
  // Cells get the texts as string values: the writer stores them as shared strings, so a summary
  // that begins with "=" or "+" stays that text and is never evaluated as a formula.
  sheet.addRows(rows);
  sheet.getColumn("hours").numFmt = "0.00";
  return book;
}

/** "Dod Rurav / Team:1" becomes "Dod_Rurav_Team1": no white space, nothing a file system refuses. */
export function sanitizeFileNamePart(text: string): string {
  return text
    .trim()
    .replace(/\s+/g, "_")
    .replace(/[\\/:*?"<>|]/g, "")
    .replace(/_+/g, "_");
}

const isDay = (text: string) => /^\d{4}-\d{2}-\d{2}$/.test(text) && dayjs(text).format("YYYY-MM-DD") === text;

export function exportFileName(displayName: string, firstDay: DayText, lastDay: DayText): string {
  const prefix = sanitizeFileNamePart(displayName) || "worklogs";
  if (isDay(firstDay) && isDay(lastDay)) {
    const first = dayjs(firstDay);
    if (first.date() === 1 && first.endOf("month").format("YYYY-MM-DD") === lastDay)
      return `${prefix}_${first.format("MM")}_${first.format("YYYY")}.xlsx`;
  }
  return `${prefix}_${firstDay}_${lastDay}.xlsx`;
}

export const RELEASE_URL_AFTER_MS = 1000;

/** Hands the file to the web view's download handling, as a link click would. */
export function downloadBlob(blob: Blob, fileName: string): void {
  const url = URL.createObjectURL(blob);
  const link = document.createElement("a");
  link.href = url;
  link.download = fileName;
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), RELEASE_URL_AFTER_MS);
}

/** Builds the workbook and starts its download; fails with the spreadsheet writer's error. */
export async function exportWorklogsXlsx(
  entries: LogEntry[],
  fullName: string,
  firstDay: DayText,
  lastDay: DayText,
): Promise<void> {
  const excel = await loadSpreadsheetWriter();
  const buffer = await buildWorkbook(excel, exportRows(entries), fullName).xlsx.writeBuffer();
  downloadBlob(new Blob([buffer], { type: XLSX_TYPE }), exportFileName(fullName, firstDay, lastDay));
}
