#!/usr/bin/env node
// The Reports view with a year of worklogs (2,500 in the fake Jira), in the end-to-end tests'
// world (real core, fake Jira program, fake account backend, Chromium), each figure in pairs
// taken one right after the other:
//  - the export's first click on a fresh page (it loads the spreadsheet writer): the click to the
//    download handed to the browser, beside the first click on a fresh bare page in the same
//    browser that loads the spreadsheet library, writes the same rows and hands the file over
//    with a link click (export-page/);
//  - the export's later clicks, beside later clicks on that bare page (aim <= 1.5x every pair): on
//    each side the click right after its first one, then two more with the sides interleaved;
//    both sides include the click's dispatch and the browser's download handling, so the ratio is
//    the view's own part beside the library's;
//  - for reference, the later clicks beside the library writing the same rows in this Node process;
//  - "This year" on a fresh page: the time from the core's answer that carries the year's
//    worklogs to the painted chart, beside a plain page in the same browser drawing the same
//    answer's days as bars from the answer in hand (plain-answer.mjs; the sides alternate which
//    goes first; aim <= 2x), and for reference beside the answer's own time;
//  - the bytes the main page loads before its first paint (entry and the chunks it imports at
//    once) beside the 800 KB aim.
//
//   node bench/desktop/reports.mjs [ROUNDS] [WORKLOGS]   (QUILLO_BIN and QUILLO_FAKE_JIRA as for
//   e2e/run; 5 rounds and 2,500 worklogs unless told)
import { createRequire } from "node:module";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { serveFolder, tempFolder } from "../../e2e/browser.mjs";
import { startShellWorld } from "../../e2e/shell-world.mjs";
import { printFirstPaintBytes, printPairs } from "../figures.mjs";
import { buildBenchPage } from "../vite-page.mjs";
import { writeBook } from "./export-book.mjs";
import { plainDrawTime } from "./plain-answer.mjs";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const rounds = Number(process.argv[2] ?? 5);
const WORKLOGS = Number(process.argv[3] ?? 2500);
process.env.QUILLO_BIN ??= join(root, "build/dev/src/main/quillo");
process.env.QUILLO_FAKE_JIRA ??= join(root, "build/dev/tests/fakes/jira/fake_jira");
const ExcelJS = createRequire(join(root, "frontend", "package.json"))("exceljs");
const ISSUES = 50;

/** WORKLOGS spread over this year's days, on 50 issues. */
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
      if (answer.ok) window.__lastAnswer = answer.ok;
    });
    return response;
  };
`;

async function yearChart(world, days) {
  // A context of its own, whose backend address reaches the fake account backend as in the
  // world's own context (else the view's backend queries fail and retry during the figures).
  const context = await world.browser.context.browser().newContext();
  await world.routeBackend(context);
  const page = await context.newPage();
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

  // The bare page, built with the front end's Vite and served from a folder of its own.
  const folder = tempFolder("quillo-reports-");
  await buildBenchPage({
    root: join(dirname(fileURLToPath(import.meta.url)), "export-page"),
    html: "index.html",
    outDir: folder.path,
    packages: ["exceljs"],
  });
  const server = await serveFolder(folder.path);
  // The click on "Export XLSX" to the download handed to the browser. The button is found before
  // the clock starts: finding it by its role and name walks the whole page, which is the test
  // driver's work, not the view's, and grows with the page (tens of milliseconds on the year's).
  const exportOnce = async (page) => {
    const button = await page.getByRole("button", { name: "Export XLSX" }).elementHandle();
    const t0 = performance.now();
    const [download] = await Promise.all([page.waitForEvent("download"), button.click()]);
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
  await warm.page.context().close();
  await exportInNode(rows);
  const barePage = async () => {
    const context = await world.browser.context.browser().newContext();
    const page = await context.newPage();
    await page.goto(server.url + "index.html");
    await page.evaluate((r) => (window.__rows = r), rows);
    return page;
  };

  const chartPairs = [];
  const plainChartPairs = [];
  let answer = null;
  const firstPairs = [];
  const exportPairs = [];
  const nodePairs = [];
  for (let round = 0; round < rounds; round++) {
    // The plain page drawing the same answer's days goes before the view's chart in every other round.
    const plain = () => plainDrawTime(world.browser.context, answer, { year, by: "day" });
    const plainFirst = round % 2 === 1 && answer ? await plain() : null;
    const { page, t } = await yearChart(world, days);
    answer ??= await page.evaluate(
      (total) => (window.__lastAnswer?.entries.length >= total ? window.__lastAnswer : null),
      WORKLOGS,
    );
    chartPairs.push({ product: t.paint, baseline: t.answer });
    if (answer) plainChartPairs.push({ product: t.paint, baseline: plainFirst ?? (await plain()) });
    const bare = await barePage();
    // Which side goes first alternates, so that neither always finds the machine as the other left
    // it. Each side's second click follows its first at once, as a user's next export would (on
    // the view, while the first one's notice comes up); the two later pairs interleave the sides.
    const [a, b] = round % 2 === 0 ? [page, bare] : [bare, page];
    const clicks = new Map();
    for (const side of [a, b]) clicks.set(side, [(await exportOnce(side)).ms, (await exportOnce(side)).ms]);
    for (let i = 0; i < 2; i++) for (const side of [a, b]) clicks.get(side).push((await exportOnce(side)).ms);
    const [productFirst, ...productLater] = clicks.get(page);
    const [bareFirst, ...bareLater] = clicks.get(bare);
    firstPairs.push({ product: productFirst, baseline: bareFirst });
    const inNode = [];
    for (let i = 0; i < productLater.length; i++) inNode.push(await exportInNode(rows));
    productLater.forEach((product, i) => {
      exportPairs.push({ product, baseline: bareLater[i] });
      nodePairs.push({ product, baseline: inNode[i] });
    });
    await page.context().close();
    await bare.context().close();
  }
  await server.close();
  folder.remove();

  console.log(
    `export of ${written} rows; "This year" with ${WORKLOGS} worklogs over ${days} days; ${rounds} fresh pages`,
  );
  printPairs("export, first click on a fresh page (loads the writer) / the same on the bare page", firstPairs);
  printPairs("export, later clicks / later clicks on the bare page", exportPairs, { aim: 1.5, stably: true });
  printPairs("export, later clicks / the library writing the same rows in Node (reference)", nodePairs);
  printPairs('"This year": the answer to the painted chart / a plain page drawing the same answer', plainChartPairs, {
    aim: 2,
  });
  printPairs('"This year": the answer to the painted chart / the answer\'s own time (reference)', chartPairs);
  printFirstPaintBytes(join(root, "frontend/dist"));
} finally {
  await world.stop();
}
