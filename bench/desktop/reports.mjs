#!/usr/bin/env node
// The Reports view with a year of worklogs (2,500 in the fake Jira), in the end-to-end tests'
// world (real core, fake Jira program, fake account backend, Chromium):
//  - export: "Export XLSX" clicked to the download handed to the browser, beside the same 2,500
//    rows written by the spreadsheet library directly in Node, in the same run;
//  - "This year" on a cold page cache: the core's answer that carries the year's worklogs, then
//    the time from that answer to the painted chart, beside the answer's own time;
//  - the main page's first script (entry and preloaded chunks) beside the same build with the
//    Reports and Goals placeholders of the main branch, so the views' own weight shows.
//
//   node bench/desktop/reports.mjs [ROUNDS]      (QUILLO_BIN and QUILLO_FAKE_JIRA as for e2e/run)
import { cpSync, mkdtempSync, readFileSync, rmSync, statSync, symlinkSync, writeFileSync } from "node:fs";
import { execFileSync } from "node:child_process";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { startShellWorld } from "../../e2e/shell-world.mjs";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const rounds = Number(process.argv[2] ?? 5);
process.env.QUILLO_BIN ??= join(root, "build/dev/src/main/quillo");
process.env.QUILLO_FAKE_JIRA ??= join(root, "build/dev/tests/fakes/jira/fake_jira");
const ExcelJS = createRequire(join(root, "frontend", "package.json"))("exceljs");
const WORKLOGS = 2500;
const ISSUES = 50;

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};
const pad = (n) => String(n).padStart(2, "0");

/** 2,500 worklogs spread over this year's days, on 50 issues. */
function yearOfWorklogs(year) {
  const issues = Array.from({ length: ISSUES }, (_, i) => ({ id: String(20001 + i), key: `YEAR-${i + 1}`, fields: { summary: `Issue number ${i + 1} of the year` } }));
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

function firstScript(dist) {
  const html = readFileSync(join(dist, "index.html"), "utf8");
  const entry = /<script type="module"[^>]*src="([^"]+)"/.exec(html)[1];
  const preloads = [...html.matchAll(/<link rel="modulepreload"[^>]*href="([^"]+)"/g)].map((m) => m[1]);
  const size = (p) => statSync(join(dist, p.replace(/^\//, ""))).size;
  return { entry: size(entry), firstLoad: size(entry) + preloads.reduce((a, p) => a + size(p), 0) };
}

/** Builds the front end with main's placeholders for the two views in a copy of the tree. */
function placeholderBuild() {
  const copy = mkdtempSync(join(tmpdir(), "quillo-bench-frontend-"));
  const front = join(root, "frontend");
  cpSync(front, copy, { recursive: true, filter: (src) => !/\/(node_modules|dist|dist-gallery)(\/|$)/.test(src.slice(front.length)) });
  symlinkSync(join(front, "node_modules"), join(copy, "node_modules"));
  const screens = execFileSync("git", ["show", "main:frontend/src/main/shell/screens.tsx"], { cwd: root });
  writeFileSync(join(copy, "src/main/shell/screens.tsx"), screens);
  execFileSync(join(front, "node_modules/.bin/vite"), ["build", "--outDir", join(copy, "out")], { cwd: copy, stdio: "ignore" });
  const size = firstScript(join(copy, "out"));
  rmSync(copy, { recursive: true, force: true });
  return size;
}

const year = new Date().getFullYear();
const days = new Date(year, 1, 29).getMonth() === 1 ? 366 : 365;
const { issues, worklogs } = yearOfWorklogs(year);
const world = await startShellWorld();
try {
  const res = await fetch(`${world.jira.url}/_fake/seed`, { method: "POST", body: JSON.stringify({ issues, worklogs }) });
  if (res.status !== 200) throw new Error(`seeding failed: ${res.status}`);

  const answers = [];
  const paints = [];
  let page = null;
  for (let round = 0; round <= rounds; round++) {
    if (page) await page.close();
    const run = await yearChart(world, days);
    page = run.page;
    answers.push(run.t.answer);
    paints.push(run.t.paint);
  }

  // The export, from the last page: the first click also fetches the spreadsheet writer.
  const exportOnce = async () => {
    const t0 = performance.now();
    const [download] = await Promise.all([page.waitForEvent("download"), page.getByRole("button", { name: "Export XLSX" }).click()]);
    const ms = performance.now() - t0;
    return { ms, path: await download.path() };
  };
  const first = await exportOnce();
  const book = new ExcelJS.Workbook();
  await book.xlsx.readFile(first.path);
  const written = book.getWorksheet("Details").rowCount - 1;
  const rows = book.getWorksheet("Details").getRows(2, written).map((r) => ({ initiative: "", issue: r.getCell(2).value, started: r.getCell(3).value, hours: r.getCell(4).value }));
  const fromPage = [];
  const inNode = [];
  await exportInNode(rows);
  for (let round = 0; round < rounds; round++) {
    fromPage.push((await exportOnce()).ms);
    inNode.push(await exportInNode(rows));
  }

  const ours = firstScript(join(root, "frontend/dist"));
  const base = placeholderBuild();

  console.log(`"This year" (${WORKLOGS} worklogs, ${days} days), ${rounds + 1} fresh pages (the first with the core's cache cold too):`);
  console.log(`  core answer with the year's worklogs: median ${median(answers).toFixed(0)} ms (first ${answers[0].toFixed(0)} ms)`);
  console.log(`  that answer to the painted chart:     median ${median(paints).toFixed(0)} ms (first ${paints[0].toFixed(0)} ms)`);
  console.log(`  ratio paint / answer: ${(median(paints) / median(answers)).toFixed(2)}x`);
  console.log(`export of ${written} rows: first click ${first.ms.toFixed(0)} ms (fetches the spreadsheet writer)`);
  console.log(`  from the page, click to download: median ${median(fromPage).toFixed(0)} ms over ${rounds}`);
  console.log(`  the same rows written in Node:    median ${median(inNode).toFixed(0)} ms (baseline, same run)`);
  console.log(`  ratio page / Node: ${(median(fromPage) / median(inNode)).toFixed(2)}x`);
  console.log(`main page first script ${ours.entry} bytes (with preloads ${ours.firstLoad}), with the placeholders ${base.entry} (${base.firstLoad})`);
  console.log(`  ratio: ${(ours.entry / base.entry).toFixed(4)}x (entry), ${(ours.firstLoad / base.firstLoad).toFixed(4)}x (with preloads)`);
} finally {
  await world.stop();
}
