// A year of worklogs for the Time Log benchmark: 2,500 entries over 250 weekdays, answered by the
// fake core. `?mode=timelog` shows them in the Time Log ("Year to Date" chosen by the bench);
// `?mode=plain` draws what the view drew, the baseline: each day's heading and total, the rows
// the view drew with their texts as plain DOM rows, and for the days whose rows the view left
// for later a box of the height it gave them (window.__viewLayout, one {rows, height} per day),
// in the view's theme and font, once the page has painted them (as the view's page has when the
// answer comes).
import { createRoot } from "react-dom/client";
import { TimeLog } from "../../frontend/src/main/timelog/TimeLog";
import { computeRange } from "../../frontend/src/main/timelog/range";
import { formatDuration } from "../../frontend/src/shared/helpers";
import type { WorklogRangeEntry } from "../../frontend/src/shared/types";
import { FakeCore, jiraStarted } from "../../frontend/src/test/fake-core";
import { queryWrapper } from "../../frontend/src/test/query-wrapper";
import { ThemeRoot } from "../../frontend/src/theme/ThemeRoot";

declare global {
  interface Window {
    __answeredAt?: number;
    __renderedAt?: number;
    __eagerRows?: number;
    __viewLayout?: { rows: number; height: number }[];
  }
}

const PER_DAY = 10;
const DAYS = 250;
const today = new Date();
const { startDate } = computeRange("ytd", "");
const issues = Array.from({ length: 40 }, (_, i) => ({
  issueKey: `PROJ-${i + 1}`,
  issueId: String(1000 + i),
  summary: `Issue number ${i + 1} of the bench`,
}));

// Weekdays back from today, ten worklogs a day from 08:00.
const days: Date[] = [];
for (let d = new Date(today); days.length < DAYS; d.setDate(d.getDate() - 1))
  if (d.getDay() !== 0 && d.getDay() !== 6) days.push(new Date(d.getFullYear(), d.getMonth(), d.getDate(), 8));
const entries: WorklogRangeEntry[] = days.flatMap((day, di) =>
  Array.from({ length: PER_DAY }, (_, i) => {
    const issue = issues[(di + i) % issues.length];
    return {
      issueKey: issue.issueKey,
      id: String(di * PER_DAY + i + 1),
      issueId: issue.issueId,
      authorAccountId: "acc-1",
      started: jiraStarted(day.getTime() + i * 45 * 60_000),
      timeSpentSeconds: 1800 + ((di + i) % 7) * 300,
      comment: i % 3 === 0 ? "Notes of the day" : null,
      syncState: "synced" as const,
      clientId: null,
    };
  }),
);

const twoFrames = () => new Promise<void>((r) => requestAnimationFrame(() => requestAnimationFrame(() => r())));
const mode = new URLSearchParams(location.search).get("mode");
const root = document.getElementById("root") as HTMLElement;

/** The baseline's drawing into `box`, timed from its start as the view is timed from the answer. */
const drawPlain = (box: HTMLElement) => {
  window.__answeredAt = performance.now();
  const pad = (n: number) => String(n).padStart(2, "0");
  const clock = (d: Date) => `${pad(d.getHours())}:${pad(d.getMinutes())}`;
  const byKey = new Map(issues.map((i) => [i.issueKey, i]));
  const layout = window.__viewLayout ?? [];
  const byDay = new Map<string, WorklogRangeEntry[]>();
  for (const e of entries) {
    const day = new Date(e.started.replace("+0000", "Z")).toDateString();
    byDay.set(day, [...(byDay.get(day) ?? []), e]);
  }
  [...byDay.values()].forEach((dayEntries, i) => {
    const group = document.createElement("div");
    const heading = document.createElement("div");
    const first = new Date(dayEntries[0].started.replace("+0000", "Z"));
    heading.textContent = `${first.toLocaleDateString("en-GB", {
      weekday: "long",
      day: "numeric",
      month: "numeric",
      year: "numeric",
    })} ${formatDuration(dayEntries.reduce((a, e) => a + e.timeSpentSeconds, 0))}`;
    group.appendChild(heading);
    const { rows = 0, height = 0 } = layout[i] ?? {};
    if (rows === 0) group.style.minHeight = `${height}px`;
    for (const e of dayEntries.slice(0, rows)) {
      const start = new Date(e.started.replace("+0000", "Z"));
      const row = document.createElement("div");
      const issue = byKey.get(e.issueKey)!;
      for (const text of [
        issue.issueKey,
        issue.summary,
        start.toLocaleDateString("en-GB"),
        clock(start),
        clock(new Date(start.getTime() + e.timeSpentSeconds * 1000)),
        formatDuration(e.timeSpentSeconds),
        e.comment ?? "",
      ]) {
        const cell = document.createElement("span");
        cell.textContent = text;
        row.appendChild(cell);
      }
      group.appendChild(row);
    }
    box.appendChild(group);
  });
  const input = document.createElement("input");
  input.setAttribute("aria-label", "Duration");
  box.prepend(input);
  void twoFrames().then(() => (window.__renderedAt = performance.now()));
};
if (mode === "plain") {
  // The view's starting point: the page's theme, styles and font in place and painted, and the
  // page idle (the view's page has settled before its period is chosen).
  createRoot(root).render(
    <ThemeRoot page="main">
      <div id="plain" />
    </ThemeRoot>,
  );
  void document.fonts
    .load("16px Outfit")
    .then(twoFrames)
    .then(() => new Promise((settled) => requestIdleCallback(() => settled(undefined))))
    .then(() => drawPlain(document.getElementById("plain") as HTMLElement));
} else {
  const core = new FakeCore().install();
  core.issues = issues;
  core.handle("get_worklog_range", (a) => {
    const ytd = a.startDate === startDate;
    if (ytd) window.__answeredAt = performance.now();
    return {
      issues: ytd ? issues : [],
      entries: ytd ? entries : [],
      partial: false,
      fromCache: false,
      offlineUncached: false,
      revalidating: false,
    };
  });
  // Rendered: every day group in place and the first ones' rows drawn, then two frames painted.
  const observer = new MutationObserver(() => {
    if (window.__answeredAt === undefined || window.__renderedAt !== undefined) return;
    if (document.querySelectorAll("[data-day-group]").length < DAYS) return;
    observer.disconnect();
    window.__eagerRows = document.querySelectorAll("[data-entry-id]").length;
    window.__viewLayout = [...document.querySelectorAll<HTMLElement>("[data-day-group]")].map((g) => ({
      rows: g.querySelectorAll("[data-entry-id]").length,
      height: g.offsetHeight,
    }));
    void twoFrames().then(() => (window.__renderedAt = performance.now()));
  });
  observer.observe(root, { childList: true, subtree: true });
  const { wrapper: Data } = queryWrapper();
  createRoot(root).render(
    <ThemeRoot page="main">
      <Data>
        <TimeLog onQuickStart={() => undefined} onFillGap={() => undefined} livePreview={null} />
      </Data>
    </ThemeRoot>,
  );
}
