// Reports and Goals against the real core, the fake Jira and the fake account backend: a month
// of worklogs seeded in Jira adds up to the total Reports shows, the chart has a slot per day,
// the export downloads a workbook whose rows are those worklogs one to one, and Goals shows
// today's total.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import { after, before, describe, it } from "node:test";
import { fileURLToPath } from "node:url";
import { ISSUE, startShellWorld, until } from "./shell-world.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const artifacts = join(here, "artifacts");
const ExcelJS = createRequire(join(here, "..", "frontend", "package.json"))("exceljs");

const ISSUES = [
  { id: ISSUE.id, key: ISSUE.key, summary: ISSUE.fields.summary },
  { id: "10002", key: "PROJ-2", summary: "=SUM(A1:A9) is not a formula" },
  { id: "10003", key: "PROJ-3", summary: "Review the budget" },
];
const pad = (n) => String(n).padStart(2, "0");
const jiraStarted = (date) => date.toISOString().replace("Z", "+0000");
const formatDuration = (s) => {
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  return h > 0 ? `${h}h ${m}m` : `${m}m`;
};
const startText = (d) =>
  `${pad(d.getDate())}.${pad(d.getMonth() + 1)}.${d.getFullYear()} ${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}`;

/** A worklog on most days of this month, some days two, one of them today. */
function monthOfWorklogs(now) {
  const worklogs = [];
  const days = new Date(now.getFullYear(), now.getMonth() + 1, 0).getDate();
  for (let day = 1; day <= days; day++) {
    if (day % 7 === 3 && day !== now.getDate()) continue;
    const pieces = day % 4 === 0 ? 2 : 1;
    for (let p = 0; p < pieces; p++) {
      const issue = ISSUES[(day + p) % ISSUES.length];
      const started = new Date(now.getFullYear(), now.getMonth(), day, 8 + p * 5, (day * 7) % 60, 0);
      worklogs.push({
        issueId: issue.id,
        author: { accountId: "acc-1", displayName: "Test User" },
        started: jiraStarted(started),
        timeSpentSeconds: (20 + ((day * 37 + p * 11) % 400)) * 60,
        comment: null,
      });
    }
  }
  return worklogs;
}

describe("Reports and Goals with the real core", () => {
  let world;
  let page;
  const now = new Date();
  const seeded = monthOfWorklogs(now);
  before(async () => {
    world = await startShellWorld();
    const res = await fetch(`${world.jira.url}/_fake/seed`, {
      method: "POST",
      body: JSON.stringify({
        issues: ISSUES.slice(1).map((i) => ({ id: i.id, key: i.key, fields: { summary: i.summary } })),
        worklogs: seeded,
      }),
    });
    assert.equal(res.status, 200);
    page = await world.browser.context.newPage();
  });
  after(async () => {
    await world?.stop();
  });

  /** The fake Jira's own records of the user's worklogs this month. */
  async function recordsOfJira() {
    const lists = await Promise.all(
      ISSUES.map(async (i) => (await fetch(`${world.jira.url}/_fake/worklogs?issue=${i.key}`)).json()),
    );
    return lists.flatMap((list, n) => list.map((w) => ({ ...w, issue: ISSUES[n] })));
  }

  it("shows the month's total, a bar slot per day, and exports the worklogs one to one", async () => {
    await page.goto(world.mainUrl);
    await page.getByTestId("app-shell").waitFor({ timeout: 15000 });
    await page.getByRole("button", { name: "Reports" }).click();
    const records = await recordsOfJira();
    assert.equal(records.length, seeded.length);
    const total = records.reduce((s, w) => s + w.timeSpentSeconds, 0);
    const totalCard = page.getByLabel("Total time");
    await until("the month's total", async () => ((await totalCard.textContent()) ?? "").includes(formatDuration(total)), 30000);

    const days = new Date(now.getFullYear(), now.getMonth() + 1, 0).getDate();
    const chart = page.getByTestId("daily-hours-chart");
    assert.equal(await chart.getAttribute("data-slots"), String(days));
    // One slot per day: bars sit one band apart, and the axis holds as many bands as the month has days.
    const daysWithTime = [...new Set(records.map((w) => new Date(w.started.replace("+0000", "Z")).getDate()))].sort((a, b) => a - b);
    const bars = chart.locator(".recharts-bar-rectangle path");
    await until("the bars", async () => (await bars.count()) === daysWithTime.length);
    const boxes = await bars.evaluateAll((paths) => paths.map((p) => p.getBoundingClientRect()).map((r) => ({ x: r.x, w: r.width })));
    const axis = await chart.locator(".recharts-xAxis .recharts-cartesian-axis-line").evaluate((l) => l.getBoundingClientRect().width);
    const step = (boxes.at(-1).x - boxes[0].x) / (daysWithTime.at(-1) - daysWithTime[0]);
    assert.equal(Math.round(axis / step), days);
    boxes.forEach((box, i) => assert.ok(Math.abs(box.x - boxes[0].x - (daysWithTime[i] - daysWithTime[0]) * step) < 1));
    const ticks = await chart.locator(".recharts-xAxis-tick-labels .recharts-cartesian-axis-tick-value").allTextContents();
    assert.equal(ticks[0], `01/${pad(now.getMonth() + 1)}`);
    assert.equal(ticks.at(-1), `${pad(days)}/${pad(now.getMonth() + 1)}`);

    mkdirSync(artifacts, { recursive: true });
    for (const scheme of ["light", "dark"]) {
      await page.emulateMedia({ colorScheme: scheme });
      await page.screenshot({ path: join(artifacts, `reports-${scheme}.png`), fullPage: true });
    }
    await page.emulateMedia({ colorScheme: "light" });

    const [download] = await Promise.all([
      page.waitForEvent("download"),
      page.getByRole("button", { name: "Export XLSX" }).click(),
    ]);
    assert.equal(download.suggestedFilename(), `Test_User_${pad(now.getMonth() + 1)}_${now.getFullYear()}.xlsx`);
    await page.getByText("Export downloaded").waitFor();
    const book = new ExcelJS.Workbook();
    await book.xlsx.readFile(await download.path());
    const sheet = book.getWorksheet("Details");
    const rows = [];
    sheet.eachRow((row, n) => {
      if (n > 1) rows.push(row.values.slice(1));
    });
    const expected = records
      .map((w) => {
        const started = new Date(w.started.replace("+0000", "Z"));
        return { at: started.getTime(), row: ["", `${w.issue.key}: ${w.issue.summary}`, startText(started), Math.round((w.timeSpentSeconds / 3600) * 100) / 100] };
      })
      .sort((a, b) => b.at - a.at)
      .map((r) => r.row);
    // ExcelJS reads an empty cell as absent; the Initiative column is empty for these issues.
    assert.deepEqual(
      rows.map((r) => [r[0] ?? "", r[1], r[2], r[3]]),
      expected,
    );
    const formulaLike = sheet.getColumn(2).values.find((v) => typeof v === "string" && v.startsWith("PROJ-2"));
    assert.equal(formulaLike, "PROJ-2: =SUM(A1:A9) is not a formula");
  });

  it("an issue key in the breakdown opens the issue's page through the system's URL opener", async () => {
    await page.getByRole("table", { name: "Issues breakdown" }).getByRole("button", { name: "PROJ-2" }).click();
    const opened = await until("the opener's start", () => world.core.openedUrls().length > 0 && world.core.openedUrls());
    assert.deepEqual(opened, [[`${world.jira.url}/browse/PROJ-2`]]);
  });

  it("Goals shows today's total", async () => {
    const today = (await recordsOfJira()).filter((w) => {
      const d = new Date(w.started.replace("+0000", "Z"));
      return d.toDateString() === now.toDateString();
    });
    const seconds = today.reduce((s, w) => s + w.timeSpentSeconds, 0);
    assert.ok(seconds > 0);
    await page.getByRole("button", { name: "Goals" }).click();
    const card = page.getByLabel("Today", { exact: true });
    await until("today's total", async () => {
      const text = (await card.textContent()) ?? "";
      return text.includes(formatDuration(seconds)) || text.includes("enjoy");
    }, 30000);
    for (const scheme of ["light", "dark"]) {
      await page.emulateMedia({ colorScheme: scheme });
      await page.screenshot({ path: join(artifacts, `goals-${scheme}.png`), fullPage: true });
      await page.getByTestId("pace-chart").screenshot({ path: join(artifacts, `goals-pace-${scheme}.png`) });
    }
  });
});
