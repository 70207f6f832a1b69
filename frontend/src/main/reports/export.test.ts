// @vitest-environment node
// The workbook built the way the view builds it, written to bytes and read back.
import ExcelJS from "exceljs";
import { describe, expect, it } from "vitest";
import { draft, newestFirst, worklog } from "../../test/log-entries";
import { buildWorkbook, exportFileName, exportRows, sanitizeFileNamePart } from "./export";

async function readBack(entries: Parameters<typeof exportRows>[0], fullName = "Ann Example") {
  const bytes = await buildWorkbook(ExcelJS, exportRows(entries), fullName).xlsx.writeBuffer();
  const book = new ExcelJS.Workbook();
  await book.xlsx.load(bytes as ArrayBuffer);
  return { book, sheet: book.getWorksheet("Details")!, bytes };
}

describe("exportFileName", () => {
  // Each row: display name, first and last day, file name.
  const cases: [name: string, first: string, last: string, file: string][] = [
    ["Dod Rurav / Team:1", "2025-05-01", "2025-05-31", "Dod_Rurav_Team1_05_2025.xlsx"],
    ["Dod Rurav / Team:1", "2025-05-02", "2025-05-31", "Dod_Rurav_Team1_2025-05-02_2025-05-31.xlsx"],
    ["Dod Rurav / Team:1", "2025-05-01", "2025-06-30", "Dod_Rurav_Team1_2025-05-01_2025-06-30.xlsx"],
    ["Leap", "2024-02-01", "2024-02-29", "Leap_02_2024.xlsx"],
    ["Leap", "2024-02-01", "2024-02-28", "Leap_2024-02-01_2024-02-28.xlsx"],
    ['\\/:*?"<>|', "2025-05-01", "2025-05-31", "worklogs_05_2025.xlsx"],
    ["", "2025-05-01", "2025-05-31", "worklogs_05_2025.xlsx"],
    ["Ann", "2025-05-01", "not a day", "Ann_2025-05-01_not a day.xlsx"],
  ];
  it.each(cases)("%j for %s to %s gives %s", (name, first, last, file) =>
    expect(exportFileName(name, first, last)).toBe(file),
  );

  it("folds white space and underscores into one underscore", () =>
    expect(sanitizeFileNamePart("  a \t b__c / _ d  ")).toBe("a_b_c_d"));
});

describe("the exported workbook", () => {
  it("has the Details sheet's headers, widths and hours format", async () => {
    const { sheet, book } = await readBack([worklog("QU-1", "2026-01-05T09:00:00Z", 1200)]);
    expect(book.creator).toBe("Ann Example");
    expect(sheet.getRow(1).values).toEqual([
      undefined,
      "Initiative",
      "Issues",
      "Work start time",
      "Time spent (hours)",
    ]);
    expect(sheet.getRow(1).getCell(1).font?.bold).toBe(true);
    expect(sheet.columns.map((c) => c.width)).toEqual([30, 60, 22, 18]);
    expect(sheet.getRow(2).getCell(4).numFmt).toBe("0.00");
  });

  it("writes one row per entry in list order with its start as text", async () => {
    const entries = newestFirst([
      worklog("QU-1", "2026-01-05T09:00:00Z", 1200, { initiativeKey: "INIT-7" }),
      worklog("QU-2", "2026-01-06T17:04:05Z", 5400, { initiativeKey: "INIT-8", initiativeSummary: "Growth" }),
      worklog("QU-3", "2026-01-04T08:00:00Z", 60, { initiativeKey: "INIT-9", initiativeSummary: "  " }),
      draft("2026-01-07T10:00:00Z", 3600),
    ]);
    const { sheet } = await readBack(entries);
    const rows = [2, 3, 4, 5].map((n) => (sheet.getRow(n).values as unknown[]).slice(1));
    expect(rows).toEqual([
      ["Unassigned", "(unassigned draft)", "07.01.2026 10:00:00", 1],
      ["INIT-8: Growth", "QU-2: Summary of QU-2", "06.01.2026 17:04:05", 1.5],
      ["INIT-7", "QU-1: Summary of QU-1", "05.01.2026 09:00:00", 0.33],
      ["INIT-9", "QU-3: Summary of QU-3", "04.01.2026 08:00:00", 0.02],
    ]);
    expect(sheet.getRow(4).getCell(3).type).toBe(ExcelJS.ValueType.String);
    expect(sheet.rowCount).toBe(5);
  });

  it("keeps texts from Jira that look like formulas as plain strings", async () => {
    const texts = ['=HYPERLINK("http://x","y")', "+1+1", "-2+3", "@SUM(A1)"];
    const entries = texts.map((summary, i) =>
      worklog(`QU-${i}`, new Date(Date.UTC(2026, 0, 5 - i)), 60, {
        summary,
        initiativeKey: "=1+1",
        initiativeSummary: summary,
      }),
    );
    const { sheet } = await readBack(entries);
    texts.forEach((summary, i) => {
      const row = sheet.getRow(i + 2);
      for (const cell of [row.getCell(1), row.getCell(2)]) {
        expect(cell.type).toBe(ExcelJS.ValueType.String);
        expect(cell.formula).toBeUndefined();
      }
      expect(row.getCell(2).value).toBe(`QU-${i}: ${summary}`);
      expect(row.getCell(1).value).toBe(`=1+1: ${summary}`);
    });
  });

  it("names the product as creator when the display name is empty", async () => {
    const { book } = await readBack([draft("2026-01-07T10:00:00Z", 60)], "");
    expect(book.creator).toBe("Quillo");
  });
});
