// The export's sheet as the spreadsheet library alone writes it, for the export's baselines in
// Node and on the bare page: the same columns, header and number format as the view's export.

/** The rows written into a workbook by `ExcelJS`; the file's bytes. */
export async function writeBook(ExcelJS, rows) {
  const book = new ExcelJS.Workbook();
  book.creator = "Test User";
  book.created = new Date();
  const sheet = book.addWorksheet("Details");
  sheet.columns = [
    { header: "Initiative", key: "initiative", width: 30 },
    { header: "Issues", key: "issue", width: 60 },
    { header: "Work start time", key: "started", width: 22 },
    { header: "Time spent (hours)", key: "hours", width: 18 },
  ];
  sheet.getRow(1).font = { bold: true };
  sheet.addRows(rows);
  sheet.getColumn("hours").numFmt = "0.00";
  return book.xlsx.writeBuffer();
}
