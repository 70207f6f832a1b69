#!/usr/bin/env node
// The calendar with a year of worklogs (2,500 over 250 working days unless told) against the real core, in
// the end-to-end tests' world (fake Jira, fake account backend, Chromium), in one run, each
// figure in pairs taken one right after the other:
//   - choosing that year on a warm core: the time from the core's answer reaching the page
//     (the bridge call's answer read, in the page) to the painted year grid, beside a plain page
//     in the same browser drawing the same answer's months as boxes from the answer in hand
//     (plain-answer.mjs; the sides alternate which goes first; aim <= 2x), and beside that
//     answer's own time (the call to its answer read, in the page; aim <= 1x every pair);
//   - a month-to-month switch within that year: the click to the settled grid, beside the same
//     exit and enter animations played on the same grid without a switch (their own frames),
//     both timed in the page (aim <= 1.2x), and the longest task meanwhile (aim: none over 50 ms),
//     each switch's beside that of its animations played alone: the tasks that overlap the
//     click-to-settled span (long-task entries arrive late: one that ended before the click, as
//     the month list's opening, is not the switch's).
//
//   node bench/desktop/calendar.mjs [ROUNDS] [WORKLOGS]   (QUILLO_BIN and QUILLO_FAKE_JIRA as for
//   e2e/run; 7 rounds and 2,500 worklogs, ten a working day, unless told)
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { ISSUE, startShellWorld } from "../../e2e/shell-world.mjs";
import { printPairs, spread } from "../figures.mjs";
import { plainDrawTime } from "./plain-answer.mjs";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const rounds = Number(process.argv[2] ?? 7);
const WORKLOGS = Number(process.argv[3] ?? 2500);
// Ten a working day at 2,500; more share the same hours.
const PER_DAY = Math.ceil(WORKLOGS / 250);
const APART_MIN = Math.min(45, 600 / PER_DAY);
process.env.QUILLO_BIN ??= join(root, "build/dev/src/main/quillo");
process.env.QUILLO_FAKE_JIRA ??= join(root, "build/dev/tests/fakes/jira/fake_jira");

const pad = (n) => String(n).padStart(2, "0");
const MONTHS = [
  "January",
  "February",
  "March",
  "April",
  "May",
  "June",
  "July",
  "August",
  "September",
  "October",
  "November",
  "December",
];

// In the page: each get_worklog_range call for `window.__yearStart` with the moment it was made
// and the moment its answer was read; the animations the grid plays (their keyframes and timing,
// to play them again), the heading cells they ran on marked; the long tasks' spans.
const INSTRUMENT = () => {
  window.__rangeCalls = [];
  window.__animations = {};
  window.__tasks = [];
  const realFetch = window.fetch.bind(window);
  window.fetch = async (input, init) => {
    const body = init && typeof init.body === "string" ? init.body : "";
    if (!body.includes('"get_worklog_range"') || !window.__yearStart || !body.includes(window.__yearStart))
      return realFetch(input, init);
    const call = { t0: performance.now(), t1: null };
    window.__rangeCalls.push(call);
    const response = await realFetch(input, init);
    const json = response.json.bind(response);
    response.json = async () => {
      const answer = await json();
      call.t1 = performance.now();
      call.entries = answer.ok?.entries?.length ?? -1;
      window.__yearAnswer ??= answer.ok;
      return answer;
    };
    return response;
  };
  // A switch's animations are told by their length (the exit 220 ms, the entry 260 ms) and by
  // what they run on (a day card, else a heading), whether the page starts them from its style
  // rules (the style library names their keyframes by a hash) or from script.
  const keep = (target, played) => {
    const timing = played.effect.getTiming();
    const phase = { 220: "exit", 260: "enter" }[timing.duration];
    if (!phase) return;
    const card = Boolean(target.closest("[data-day-card]"));
    if (!card) target.dataset.benchLabel = "1";
    const name = `calendar-${card ? "card" : "label"}-${phase}`;
    window.__animations[name] ??= { keyframes: played.effect.getKeyframes(), timing };
  };
  document.addEventListener("animationstart", (e) => {
    const played = e.target.getAnimations().find((x) => x.animationName === e.animationName);
    if (played) keep(e.target, played);
  });
  const animate = Element.prototype.animate;
  Element.prototype.animate = function (...args) {
    const played = animate.apply(this, args);
    keep(this, played);
    return played;
  };
  new PerformanceObserver((list) => {
    for (const e of list.getEntries()) window.__tasks.push({ start: e.startTime, end: e.startTime + e.duration });
  }).observe({ type: "longtask", buffered: false });
};

// In the page: the longest task that overlapped the span from `from` to `to`, 0 for none.
const LONGEST = ({ from, to }) =>
  Math.max(0, ...window.__tasks.filter((t) => t.end > from && t.start < to).map((t) => t.end - t.start));

// In the page: resolves with the time from `since` to the frame in which the grid holds the day
// `day` and none of its cards still animates.
const SETTLED = ({ since, day }) =>
  new Promise((done) => {
    const check = () => {
      const card = document.querySelector(`[data-day-card="${day}"]`);
      const cards = [...document.querySelectorAll("[data-calendar-grid] [data-day-card]")];
      if (card && cards.every((c) => c.getAnimations().length === 0)) return done(performance.now() - since);
      requestAnimationFrame(check);
    };
    requestAnimationFrame(check);
  });

// In the page: the switch's exit and enter animations played on the grid as it is, one after
// the other as the switch plays them, without switching; resolves with their time to settled.
const REPLAY = async () => {
  const a = window.__animations;
  const play = async (card, label) => {
    const runs = [];
    for (const el of document.querySelectorAll("[data-calendar-grid] [data-day-card]"))
      if (a[card]) runs.push(el.animate(a[card].keyframes, a[card].timing));
    for (const el of document.querySelectorAll("[data-bench-label]"))
      if (a[label]) runs.push(el.animate(a[label].keyframes, a[label].timing));
    await Promise.all(runs.map((r) => r.finished));
  };
  const since = (window.__replayedFrom = performance.now());
  await play("calendar-card-exit", "calendar-label-exit");
  await play("calendar-card-enter", "calendar-label-enter");
  await new Promise((r) => requestAnimationFrame(r));
  return performance.now() - since;
};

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
  for (
    let d = new Date(year, 0, 1);
    worklogs.length < WORKLOGS && d.getFullYear() === year;
    d.setDate(d.getDate() + 1)
  ) {
    if (d.getDay() === 0 || d.getDay() === 6) continue;
    for (let k = 0; k < PER_DAY && worklogs.length < WORKLOGS; k++) {
      const start = new Date(d.getFullYear(), d.getMonth(), d.getDate(), 8, Math.floor(k * APART_MIN));
      worklogs.push({
        issueId: issues[(worklogs.length * 7) % 25].id,
        started: start.toISOString().replace("Z", "+0000"),
        timeSpentSeconds: Math.round((APART_MIN * 60 * 40) / 45),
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
    if (answer.entries.length >= WORKLOGS && !answer.revalidating) break;
    await new Promise((r) => setTimeout(r, 500));
  }

  const yearPairs = [];
  const plainPairs = [];
  let answer = null;
  const switchPairs = [];
  const longest = [];
  const replayLongest = [];
  for (let round = 0; round < rounds; round++) {
    // A new page each round: its query cache starts empty, the core stays warm.
    const page = await world.browser.context.newPage();
    await page.setViewportSize({ width: 1280, height: 860 });
    await page.addInitScript(INSTRUMENT);
    await page.goto(world.mainUrl);
    await page.getByTestId("app-shell").waitFor({ timeout: 20000 });
    await page.getByRole("button", { name: "Calendar" }).click();
    await page.getByRole("button", { name: "Yearly" }).click();
    await page.locator("[data-month-card]").first().waitFor();
    await page.waitForTimeout(800);
    // The paint of the first year grid whose months carry the logged hours.
    await page.evaluate(
      ({ label, start }) => {
        window.__yearStart = start;
        window.__painted = null;
        new MutationObserver((_, observer) => {
          const card = document.querySelector(`[data-month-card="${label}-01"]`);
          if (!card || !/[0-9]h$/.test(card.textContent ?? "")) return;
          observer.disconnect();
          requestAnimationFrame(() => setTimeout(() => (window.__painted = performance.now()), 0));
        }).observe(document.body, { childList: true, subtree: true, characterData: true });
      },
      { label: String(year), start: days.startDate },
    );
    // The plain page drawing the same answer goes before the view's grid in every other round.
    const plain = () => plainDrawTime(world.browser.context, answer, { year, by: "month" });
    const plainFirst = round % 2 === 1 && answer ? await plain() : null;
    await page.getByRole("combobox", { name: "Year" }).click();
    await page.getByRole("option", { name: String(year), exact: true }).click();
    await page.waitForFunction(() => window.__painted, null, { timeout: 20000 });
    const t = await page.evaluate((total) => {
      const call = window.__rangeCalls.find((c) => c.t1 !== null && c.entries >= total);
      return call ? { answer: call.t1 - call.t0, paint: window.__painted - call.t1 } : null;
    }, WORKLOGS);
    answer ??= await page.evaluate(() => window.__yearAnswer);
    if (t) {
      yearPairs.push({ product: t.paint, baseline: t.answer });
      plainPairs.push({ product: t.paint, baseline: plainFirst ?? (await plain()) });
    }

    // Month to month within the loaded year, each switch beside its animations played alone.
    await page.getByRole("button", { name: "Monthly" }).click();
    await page.waitForTimeout(700);
    for (const month of [3, 4, 5]) {
      await page.getByRole("combobox", { name: "Month" }).click();
      const option = page.getByRole("option", { name: MONTHS[month], exact: true });
      await option.waitFor();
      await page.evaluate(() => {
        window.__clickedAt = null;
        document.addEventListener("click", () => (window.__clickedAt ??= performance.now()), {
          capture: true,
          once: true,
        });
      });
      await option.click();
      const clickedAt = await (await page.waitForFunction(() => window.__clickedAt)).jsonValue();
      const product = await page.evaluate(SETTLED, { since: clickedAt, day: `${year}-${pad(month + 1)}-15` });
      await page.waitForTimeout(300);
      const baseline = await page.evaluate(REPLAY);
      await page.waitForTimeout(300);
      longest.push(await page.evaluate(LONGEST, { from: clickedAt, to: clickedAt + product }));
      const replayedFrom = await page.evaluate(() => window.__replayedFrom);
      replayLongest.push(await page.evaluate(LONGEST, { from: replayedFrom, to: replayedFrom + baseline }));
      switchPairs.push({ product, baseline });
    }
    await page.close();
  }
  console.log(`year of ${WORKLOGS.toLocaleString("en")} worklogs, ${rounds} rounds on fresh pages, a warm core`);
  printPairs("answer read by the page to the painted year grid / a plain page drawing the same answer", plainPairs, {
    aim: 2,
  });
  printPairs("answer read by the page to the painted year grid / the answer's own time", yearPairs, {
    aim: 1,
    stably: true,
  });
  printPairs("month switch, click to settled grid / its exit and enter animations played alone", switchPairs, {
    aim: 1.2,
  });
  // Each switch's longest task beside that of its animations played alone (0: none over 50 ms).
  const tasks = (xs) => xs.map((x) => x.toFixed(0)).join(" ");
  const worst = spread(longest);
  console.log(`longest task of each switch, ${longest.length} switches: ${tasks(longest)}`);
  console.log(`  of its animations played alone: ${tasks(replayLongest)}`);
  console.log(
    `  switch min / median / max: ${worst.min.toFixed(0)} / ${worst.median.toFixed(0)} / ${worst.max.toFixed(0)} ms` +
      `   aim: none over 50${worst.max <= 50 ? "  met" : "  NOT met"}` +
      `   (animations alone: max ${spread(replayLongest).max.toFixed(0)} ms)`,
  );
} finally {
  await world.stop();
}
