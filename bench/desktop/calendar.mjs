#!/usr/bin/env node
// The calendar with a year of worklogs (2,500 over 250 working days) against the real core, in
// the end-to-end tests' world (fake Jira, fake account backend, Chromium), in one run:
//   - choosing that year on a warm core: the time from the core's answer to the painted year
//     grid, beside the answer's own time (request to response) as baseline;
//   - month-to-month switching within that year: click to settled grid beside the 480 ms the
//     switch animation takes, and the longest task seen meanwhile (aim: none over 50 ms).
//
//   node bench/desktop/calendar.mjs [ROUNDS]   (QUILLO_BIN and QUILLO_FAKE_JIRA as for e2e/run)
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { ISSUE, startShellWorld } from "../../e2e/shell-world.mjs";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const rounds = Number(process.argv[2] ?? 7);
process.env.QUILLO_BIN ??= join(root, "build/dev/src/main/quillo");
process.env.QUILLO_FAKE_JIRA ??= join(root, "build/dev/tests/fakes/jira/fake_jira");

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};
const pad = (n) => String(n).padStart(2, "0");
const MONTHS = ["January", "February", "March", "April", "May", "June", "July", "August", "September", "October", "November", "December"];

const year = new Date().getFullYear() - 1;
const world = await startShellWorld();
try {
  // 250 working days of 10 worklogs each, spread over 25 issues.
  const issues = Array.from({ length: 25 }, (_, i) => ({
    id: String(20000 + i),
    key: `BENCH-${i + 1}`,
    fields: { summary: `Bench issue ${i + 1}`, status: { statusCategory: { key: "indeterminate" } } },
  }));
  const worklogs = [];
  for (let d = new Date(year, 0, 1); worklogs.length < 2500 && d.getFullYear() === year; d.setDate(d.getDate() + 1)) {
    if (d.getDay() === 0 || d.getDay() === 6) continue;
    for (let k = 0; k < 10; k++) {
      const start = new Date(d.getFullYear(), d.getMonth(), d.getDate(), 8, k * 45);
      worklogs.push({
        issueId: issues[(worklogs.length * 7) % 25].id,
        started: start.toISOString().replace("Z", "+0000"),
        timeSpentSeconds: 40 * 60,
      });
    }
  }
  await fetch(`${world.jira.url}/_fake/seed`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ issues: [ISSUE, ...issues], worklogs }),
  });
  const startMs = new Date(year, 0, 1).getTime();
  const endMs = new Date(year, 11, 31, 23, 59, 59, 999).getTime();
  const days = { startDate: `${year}-01-01`, endDate: `${year}-12-31` };
  if (new Date(year, 0, 1).getTimezoneOffset() < 0) days.startDate = `${year - 1}-12-31`;
  if (new Date(year, 11, 31).getTimezoneOffset() > 0) days.endDate = `${year + 1}-01-01`;
  // Warm the core: the range loaded and its background load done.
  for (let i = 0; i < 40; i++) {
    const answer = await world.command("get_worklog_range", { ...days, startMs, endMs, forceFresh: false });
    if (answer.entries.length >= 2500 && !answer.revalidating) break;
    await new Promise((r) => setTimeout(r, 500));
  }

  const view = [];
  const answer = [];
  const switches = [];
  let longest = 0;
  let selectOnly = 0;
  for (let round = 0; round < rounds; round++) {
    // A new page each round: its query cache starts empty, the core stays warm.
    const page = await world.browser.context.newPage();
    await page.setViewportSize({ width: 1280, height: 860 });
    let answered = null;
    let asked = null;
    const isYearCall = (req) => {
      const body = req.postData() ?? "";
      return req.url().includes("/ipc/") && body.includes("get_worklog_range") && body.includes(days.startDate);
    };
    page.on("request", (req) => {
      if (isYearCall(req)) asked = Date.now();
    });
    page.on("response", (res) => {
      if (isYearCall(res.request())) answered = { at: Date.now(), took: Date.now() - asked };
    });
    await page.goto(world.mainUrl);
    await page.getByTestId("app-shell").waitFor({ timeout: 20000 });
    await page.getByRole("button", { name: "Calendar" }).click();
    await page.getByRole("button", { name: "Yearly" }).click();
    await page.locator("[data-month-card]").first().waitFor();
    await page.waitForTimeout(800);
    // The paint of the first year grid whose months carry the logged hours.
    await page.evaluate((label) => {
      window.__painted = null;
      new MutationObserver((_, observer) => {
        const card = document.querySelector(`[data-month-card="${label}-01"]`);
        if (!card || !/[0-9]h$/.test(card.textContent ?? "")) return;
        observer.disconnect();
        requestAnimationFrame(() => setTimeout(() => (window.__painted = Date.now()), 0));
      }).observe(document.body, { childList: true, subtree: true, characterData: true });
    }, String(year));
    await page.getByRole("combobox", { name: "Year" }).click();
    await page.getByRole("option", { name: String(year), exact: true }).click();
    const painted = await page.waitForFunction(() => window.__painted, null, { timeout: 20000 });
    const paintedAt = await painted.jsonValue();
    if (answered) {
      view.push(paintedAt - answered.at);
      answer.push(answered.took);
    }

    // Month to month within the loaded year.
    await page.getByRole("button", { name: "Monthly" }).click();
    await page.waitForTimeout(700);
    await page.evaluate(() => {
      window.__longest = 0;
      new PerformanceObserver((list) => {
        for (const e of list.getEntries()) window.__longest = Math.max(window.__longest, e.duration);
      }).observe({ type: "longtask", buffered: false });
    });
    for (const month of [3, 4, 5]) {
      await page.getByRole("combobox", { name: "Month" }).click();
      const option = page.getByRole("option", { name: MONTHS[month], exact: true });
      await option.waitFor();
      const clicked = Date.now();
      await option.click();
      await page.locator(`[data-day-card="${year}-${pad(month + 1)}-15"]`).waitFor();
      // Settled: the new cards' entry animation has ended.
      await page.waitForFunction(
        () => !document.querySelector("[data-calendar-grid] [data-day-card]")?.getAnimations().length,
      );
      switches.push(Date.now() - clicked);
    }
    longest = Math.max(longest, await page.evaluate(() => window.__longest));
    // Baseline: the same select opened and the shown month chosen again, which switches nothing.
    await page.evaluate(() => (window.__longest = 0));
    for (let i = 0; i < 3; i++) {
      await page.getByRole("combobox", { name: "Month" }).click();
      await page.getByRole("option", { name: MONTHS[5], exact: true }).click();
      await page.waitForTimeout(300);
    }
    selectOnly = Math.max(selectOnly, await page.evaluate(() => window.__longest));
    await page.close();
  }
  const v = median(view);
  const a = median(answer);
  console.log(`year of 2,500 worklogs, ${rounds} rounds (medians)`);
  console.log(`  core's answer (request to response): ${a.toFixed(1)} ms`);
  console.log(`  answer to painted year grid:         ${v.toFixed(1)} ms  (${(v / a).toFixed(2)}x the answer; aim <= 1x)`);
  console.log(`  month switch, click to settled grid: ${median(switches).toFixed(0)} ms beside the 480 ms animation (${(median(switches) / 480).toFixed(2)}x)`);
  console.log(`  longest task while switching:       ${longest.toFixed(0)} ms (aim <= 50)`);
  console.log(`  longest task of the select alone:   ${selectOnly.toFixed(0)} ms (baseline)`);
} finally {
  await world.stop();
}
