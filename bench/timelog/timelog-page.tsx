// A year of worklogs for the Time Log benchmark: 2,500 entries over 250 weekdays, answered by the
// fake core. `?mode=timelog` shows them in the Time Log ("Year to Date" chosen by the bench);
// `?mode=plain` draws what the view drew, the baseline: each day's heading and total, the rows
// the view drew with their texts as plain DOM rows, and for the days whose rows the view left
// for later a box of the height it gave them (window.__viewLayout, one {rows, height} per day),
// in the view's theme and font, once the page has painted them (as the view's page has when the
// answer comes).
import { createRoot } from "react-dom/client";
import { TimeLog } from "../../frontend/src/main/timelog/time-log";
import { computeRange } from "../../frontend/src/main/timelog/range";
import { formatDuration } from "../../frontend/src/shared/helpers";
import type { IssueRecord, WorklogRangeEntry } from "../../frontend/src/shared/types";
import { QK } from "../../frontend/src/hooks/query-keys";
import { FakeCore, jiraStarted } from "../../frontend/src/test/fake-core";
import { queryWrapper } from "../../frontend/src/test/query-wrapper";
import { ThemeRoot } from "../../frontend/src/theme/theme-root";

declare global {
  interface Window {
    __answeredAt?: number;
    __renderedAt?: number;
    __placedAt?: number;
    __eagerRows?: number;
    __viewLayout?: { rows: number; height: number }[];
    __answerAgain?: (seconds: number) => Promise<void>;
  }
}

// `?rows=N` (2,500 unless told): ten a day over as many weekdays of the period as that needs,
// more a day once every weekday of the period holds ten.
const ROWS = Math.max(1, Number(new URLSearchParams(location.search).get("rows") ?? 2500));
const today = new Date();
const { startDate, start: periodStart } = computeRange("ytd", "");
const issues = Array.from({ length: 40 }, (_, i) => ({
  issueKey: `PROJ-${i + 1}`,
  issueId: String(1000 + i),
  summary: `Issue number ${i + 1} of the bench`,
}));

// Weekdays back from today within the period, from 08:00.
const weekdays: Date[] = [];
for (let d = new Date(today); d >= periodStart; d.setDate(d.getDate() - 1))
  if (d.getDay() !== 0 && d.getDay() !== 6) weekdays.push(new Date(d.getFullYear(), d.getMonth(), d.getDate(), 8));
const DAYS = Math.min(weekdays.length, Math.ceil(ROWS / 10));
const PER_DAY = Math.ceil(ROWS / DAYS);
const spacingMs = Math.floor((12 * 3_600_000) / PER_DAY);
const entry = (i: number, seconds?: number): WorklogRangeEntry => {
  const di = Math.floor(i / PER_DAY);
  const issue = issues[i % issues.length];
  return {
    issueKey: issue.issueKey,
    id: String(i + 1),
    issueId: issue.issueId,
    authorAccountId: "acc-1",
    started: jiraStarted(weekdays[di].getTime() + (i % PER_DAY) * spacingMs),
    timeSpentSeconds: seconds ?? Math.min(spacingMs / 1000, 1800 + (i % 7) * 300),
    comment: i % 3 === 0 ? "Notes of the day" : null,
    syncState: "synced" as const,
    clientId: null,
  };
};
let entries: WorklogRangeEntry[] = Array.from({ length: ROWS }, (_, i) => entry(i));
/** The days that hold rows: every one of them a day group in the view. */
const DAY_COUNT = Math.ceil(ROWS / PER_DAY);

const twoFrames = () => new Promise<void>((r) => requestAnimationFrame(() => requestAnimationFrame(() => r())));
/** The box that scrolls the view in the main window, around both sides. */
const scroller = { position: "absolute", inset: 0, overflow: "auto" } as const;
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
    const list = byDay.get(day);
    if (list) list.push(e);
    else byDay.set(day, [e]);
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
      <div style={scroller}>
        <div id="plain" />
      </div>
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
  // Each answer is a copy of its own, as the bridge's parsed text is; made before it is asked
  // for, so that the time from the answer leaves the copying out.
  const copy = () =>
    JSON.parse(JSON.stringify({ issues, entries })) as { issues: IssueRecord[]; entries: typeof entries };
  let next = copy();
  core.handle("get_worklog_range", (a) => {
    const ytd = a.startDate === startDate;
    const answer = next;
    if (ytd) window.__answeredAt = performance.now();
    return {
      issues: ytd ? answer.issues : [],
      entries: ytd ? answer.entries : [],
      partial: false,
      fromCache: false,
      offlineUncached: false,
      revalidating: false,
    };
  });
  const { client, wrapper: Data } = queryWrapper();
  // A later answer, as a refetch brings it: the same worklogs with the first one's duration
  // changed by `seconds`, every record a new object.
  window.__answerAgain = async (seconds: number) => {
    entries = entries.map((e, i) => (i === 0 ? { ...e, timeSpentSeconds: e.timeSpentSeconds + seconds } : e));
    next = copy();
    await client.invalidateQueries({ queryKey: QK.allWorklogRanges });
  };
  // Rendered: the frame after the one in which every day that starts on the screen holds its
  // rows; placed: the frame in which every day of the period is in place (each frame looked at
  // once its layout is done, so the look adds none of its own).
  const look = () => {
    if (window.__answeredAt === undefined) return requestAnimationFrame(look);
    const groups = [...document.querySelectorAll<HTMLElement>("[data-day-group]")];
    const onScreen = groups.filter((g) => g.getBoundingClientRect().top < window.innerHeight);
    if (
      window.__renderedAt === undefined &&
      onScreen.length > 0 &&
      onScreen.every((g) => g.querySelector("[data-entry-id]"))
    ) {
      window.__eagerRows = document.querySelectorAll("[data-entry-id]").length;
      void twoFrames().then(() => (window.__renderedAt = performance.now()));
    }
    if (groups.length < DAY_COUNT) return requestAnimationFrame(look);
    window.__placedAt = performance.now();
    window.__viewLayout = groups.map((g) => ({
      rows: g.querySelectorAll("[data-entry-id]").length,
      height: g.offsetHeight,
    }));
  };
  requestAnimationFrame(look);
  createRoot(root).render(
    <ThemeRoot page="main">
      <Data>
        <div style={scroller}>
          <TimeLog onQuickStart={() => undefined} onFillGap={() => undefined} livePreview={null} />
        </div>
      </Data>
    </ThemeRoot>,
  );
}
