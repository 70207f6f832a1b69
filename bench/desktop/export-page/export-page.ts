// The export's baseline in the browser: a bare page whose "Export XLSX" button fetches the
// spreadsheet library on its first click, writes the rows the bench put in `window.__rows` into
// the same sheet, and hands the file to the browser with a link click, the way any page downloads
// a file it made. Nothing else runs on the page.
import { writeBook } from "../export-book.mjs";

type Row = { initiative: string; issue: string; started: string; hours: number };
type ExcelJS = typeof import("exceljs");

declare global {
  interface Window {
    __rows?: Row[];
  }
}

let library: Promise<ExcelJS> | null = null;
const load = () => (library ??= import("exceljs").then((m) => ((m as { default?: ExcelJS }).default ?? m) as ExcelJS));

async function exportRows(rows: Row[]) {
  const excel = await load();
  const buffer = await writeBook(excel, rows);
  const url = URL.createObjectURL(new Blob([buffer]));
  const link = document.createElement("a");
  link.href = url;
  link.download = "baseline.xlsx";
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}

document.getElementById("export")?.addEventListener("click", () => void exportRows(window.__rows ?? []));
