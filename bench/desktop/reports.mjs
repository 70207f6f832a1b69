#!/usr/bin/env node
// The Reports view with a year of worklogs (2,500 in the fake Jira), in the end-to-end tests'
// world (real core, fake Jira program, fake account backend, Chromium), each figure in pairs
// taken one right after the other:
//  - the export's first click on a fresh page (it loads the spreadsheet writer): the click to the
//    download handed to the browser, beside a fresh Node process loading the spreadsheet library
//    and writing the same rows;
//  - the export's later clicks, beside the same rows written by the library in this process
//    (aim <= 1.5x, stably);
//  - "This year" on a fresh page: the time from the core's answer that carries the year's
//    worklogs to the painted chart, beside the answer's own time;
//  - the bytes the main page loads before its first paint (entry and the chunks it imports at
//    once) beside the 800 KB aim.
//
//   node bench/desktop/reports.mjs [ROUNDS]      (QUILLO_BIN and QUILLO_FAKE_JIRA as for e2e/run)
import { execFileSync } from "node:child_process";
import { writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { tempFolder } from "../../e2e/browser.mjs";
import { startShellWorld } from "../../e2e/shell-world.mjs";
import { printFirstPaintBytes, printPairs } from "../figures.mjs";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const rounds = Number(process.argv[2] ?? 5);
process.env.QUILLO_BIN ??= join(root, "build/dev/src/main/quillo");
process.env.QUILLO_FAKE_JIRA ??= join(root, "build/dev/tests/fakes/jira/fake_jira");
const ExcelJS = createRequire(join(root, "frontend", "package.json"))("exceljs");
const WORKLOGS = 2500;
const ISSUES = 50;

/** 2,500 worklogs spread over this year's days, on 50 issues. */
function yearOfWorklogs(year) {
  const issues = Array.from({ length: ISSUES }, (_, i) => ({
    id: String(20001 + i),
    key: `YEAR-${i + 1}`,
    fields: { summary: `Issue number ${i + 1} of the year` },
  }));
  const worklogs = [];
  for (let i = 0; i < WORKLOGS; i++) {
    const started = new Date(year, 0, 1 + (i % 365), 8 + (i % 9), (i * 7) % 60);
    worklogs.push({
      issueId: issues[i % ISSUES].id,
      author: { accountId: "acc-1", displayName: "Test User" },
      started: started.toISOString().replace("Z", "+0000"),
      timeSpentSeconds: (15 + (i % 240)) * 60,
      comment: null,
    });
  }
  return { issues, worklogs };
}

/** The same rows as the export, written by the spreadsheet library in this process. */
async function exportInNode(rows) {
  const t0 = performance.now();
  await writeBook(ExcelJS, rows);
  return performance.now() - t0;
}

async function writeBook(ExcelJS, rows) {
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
  await book.xlsx.writeBuffer();
}

/** A fresh Node process that loads the spreadsheet library and writes `rowsFile`'s rows; its time. */
function coldExportInNode(rowsFile) {
  const script = `
    const t0 = performance.now();
    const ExcelJS = require(${JSON.stringify(join(root, "frontend", "node_modules", "exceljs"))});
    const rows = JSON.parse(require("node:fs").readFileSync(${JSON.stringify(rowsFile)}, "utf8"));
    (${writeBook.toString()})(ExcelJS, rows).then(() => console.log(performance.now() - t0));`;
  return Number(execFileSync(process.execPath, ["-e", script], { encoding: "utf8" }).trim());
}

// Records, in the page, each get_worklog_range call's start and answer, and the first frame
// after the year's chart has all its bars.
const INSTRUMENT = `
  window.__rangeCalls = [];
  const realFetch = window.fetch.bind(window);
  window.fetch = async (input, init) => {
    const body = init && typeof init.body === "string" ? init.body : "";
    if (!body.includes('"get_worklog_range"')) return realFetch(input, init);
    const t0 = performance.now();
    const response = await realFetch(input, init);
    const copy = response.clone();
    copy.json().then((answer) => {
      window.__rangeCalls.push({ t0, t1: performance.now(), entries: answer.ok ? answer.ok.entries.length : -1 });
    });
    return response;
  };
`;

async function yearChart(world, days) {
  const context = await world.browser.context.browser()?.newContext?.();
  const page = await (context ?? world.browser.context).newPage();
  await page.addInitScript(INSTRUMENT);
  await page.goto(world.mainUrl);
  await page.getByTestId("app-shell").waitFor({ timeout: 15000 });
  await page.getByRole("button", { name: "Reports" }).click();
  await page.getByRole("combobox", { name: "Period" }).click();
  await page.getByRole("option", { name: "This year" }).click();
  const t = await page.evaluate(
    ({ days, total }) =>
      new Promise((done, fail) => {
        const timer = setTimeout(() => fail(new Error("the year's chart did not paint within 60 s")), 60000);
        const check = () => {
          const chart = document.querySelector(`[data-testid="daily-hours-chart"][data-slots="${days}"]`);
          const answer = window.__rangeCalls.find((c) => c.entries >= total);
          if (chart && answer && chart.querySelectorAll(".recharts-bar-rectangle").length > 0) {
            // The frame after this one shows what the DOM holds now.
            requestAnimationFrame(() => {
              clearTimeout(timer);
              done({ answer: answer.t1 - answer.t0, paint: performance.now() - answer.t1 });
            });
            return;
          }
          requestAnimationFrame(check);
        };
        check();
      }),
    { days, total: WORKLOGS },
  );
  return { page, t };
}

const year = new Date().getFullYear();
const days = new Date(year, 1, 29).getMonth() === 1 ? 366 : 365;
const { issues, worklogs } = yearOfWorklogs(year);
const world = await startShellWorld();
try {
  const res = await fetch(`${world.jira.url}/_fake/seed`, {
    method: "POST",
    body: JSON.stringify({ issues, worklogs }),
  });
  if (res.status !== 200) throw new Error(`seeding failed: ${res.status}`);

  const folder = tempFolder("quillo-reports-");
  const rowsFile = join(folder.path, "rows.json");
  // The click on "Export XLSX" to the download handed to the browser.
  const exportOnce = async (page) => {
    const t0 = performance.now();
    const [download] = await Promise.all([
      page.waitForEvent("download"),
      page.getByRole("button", { name: "Export XLSX" }).click(),
    ]);
    const ms = performance.now() - t0;
    return { ms, path: await download.path() };
  };
  // A warm-up page (the core's cache cold) whose export gives the rows the baselines write.
  const warm = await yearChart(world, days);
  const first = await exportOnce(warm.page);
  const book = new ExcelJS.Workbook();
  await book.xlsx.readFile(first.path);
  const written = book.getWorksheet("Details").rowCount - 1;
  const rows = book
    .getWorksheet("Details")
    .getRows(2, written)
    .map((r) => ({
      initiative: "",
      issue: r.getCell(2).value,
      started: r.getCell(3).value,
      hours: r.getCell(4).value,
    }));
  writeFileSync(rowsFile, JSON.stringify(rows));
  await warm.page.close();
  await exportInNode(rows);

  const chartPairs = [];
  const firstPairs = [];
  const exportPairs = [];
  for (let round = 0; round < rounds; round++) {
    const { page, t } = await yearChart(world, days);
    chartPairs.push({ product: t.paint, baseline: t.answer });
    if (round % 2 === 0) {
      const product = (await exportOnce(page)).ms;
      firstPairs.push({ product, baseline: coldExportInNode(rowsFile) });
    } else {
      const baseline = coldExportInNode(rowsFile);
      firstPairs.push({ product: (await exportOnce(page)).ms, baseline });
    }
    for (let i = 0; i < 3; i++) {
      const product = (await exportOnce(page)).ms;
      exportPairs.push({ product, baseline: await exportInNode(rows) });
    }
    await page.close();
  }
  folder.remove();

  console.log(
    `export of ${written} rows; "This year" with ${WORKLOGS} worklogs over ${days} days; ${rounds} fresh pages`,
  );
  printPairs(
    "export, first click on a fresh page (loads the writer) / a fresh Node process loading the library and writing",
    firstPairs,
  );
  printPairs("export, later clicks / the library writing the same rows in Node", exportPairs, { aim: 1.5 });
  printPairs('"This year": the answer to the painted chart / the answer\'s own time', chartPairs);
  printFirstPaintBytes(join(root, "frontend/dist"));
} finally {
  await world.stop();
}
