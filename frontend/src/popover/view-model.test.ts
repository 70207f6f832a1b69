// @vitest-environment node
import { describe, expect, it } from "vitest";
import type { IssueRecord, TimerStateView } from "../shared/types";
import {
  buildPopoverView,
  formatElapsed,
  goalDurationLabel,
  goalLine,
  longSessionLevel,
  timeFormatOf,
  type TimeFormat,
  type ViewSources,
} from "./view-model";

const issue = (key: string, extra: Partial<IssueRecord> = {}): IssueRecord => ({
  issueKey: key,
  issueId: `id-${key}`,
  summary: `Summary of ${key}`,
  statusCategory: "indeterminate",
  ...extra,
});
const closed = (key: string) => issue(key, { statusCategory: "done" });

const NOW = 1_700_000_000_000;
const idle: TimerStateView = { isRunning: false, issueKey: null, issueId: null, startedAt: null, comment: null };
const runningOn = (key: string | null, startedAt = NOW - 90_000): TimerStateView => ({
  isRunning: true,
  issueKey: key,
  issueId: key ? `id-${key}` : null,
  startedAt,
  comment: "note",
});

const sources = (over: Partial<ViewSources>): ViewSources => ({
  timerState: idle,
  runningSummary: null,
  browser: { active: null, others: [] },
  recent: [],
  todayTotalSeconds: 0,
  dailyGoalHours: null,
  format: "hh:mm:ss",
  now: NOW,
  ...over,
});

const keys = (list: { issueKey: string }[]) => list.map((i) => i.issueKey);

describe("elapsed label", () => {
  const cases: [seconds: number, format: TimeFormat, label: string][] = [
    [4505, "hh:mm:ss", "01:15:05"],
    [4505, "hh:mm", "01:15"],
    [4505, "hm_long", "1h 15m 05s"],
    [4505, "h_long", "1h 15m"],
    [359 * 3600 + 59 * 60 + 59, "hh:mm:ss", "359:59:59"],
    [0, "hh:mm:ss", "00:00:00"],
    [-5, "hm_long", "0h 00m 00s"],
    [59.9, "hh:mm:ss", "00:00:59"],
  ];
  it.each(cases)("%s s in %s reads %s", (seconds, format, label) => {
    expect(formatElapsed(seconds, format)).toBe(label);
  });

  it.each([
    ["hh:mm", "hh:mm"],
    ["h_long", "h_long"],
    ["hm", "hh:mm:ss"],
    ["", "hh:mm:ss"],
    [null, "hh:mm:ss"],
  ])("the stored format %j gives %s", (stored, format) => {
    expect(timeFormatOf(stored)).toBe(format);
  });
});

describe("long session and goal line", () => {
  it.each([
    [14_399, "none"],
    [14_400, "soft"],
    [21_599, "soft"],
    [21_600, "strong"],
  ])("%s s is %s", (seconds, level) => expect(longSessionLevel(seconds)).toBe(level));

  it.each([
    [0, "0m"],
    [3599, "59m"],
    [3600, "1h 00m"],
    [7500, "2h 05m"],
  ])("%s s on the goal line reads %s", (seconds, label) => expect(goalDurationLabel(seconds)).toBe(label));

  it.each([
    ["nothing logged", 0, 0, 8, { label: "0m / 8h", fillPercent: 0, reached: false }],
    ["half way with the live timer", 3 * 3600, 3600, 8, { label: "4h 00m / 8h", fillPercent: 50, reached: false }],
    ["past the goal", 8.5 * 3600, 0, 8, { label: "8h 30m / 8h", fillPercent: 100, reached: true }],
    ["no goal", 3600, 0, null, null],
    ["a goal of 0", 3600, 0, 0, null],
  ])("%s", (_name, total, live, goal, line) => {
    expect(goalLine({ todayTotalSeconds: total, todayLiveSeconds: live, dailyGoalHours: goal })).toEqual(line);
  });
});

describe("timer view", () => {
  it("shows a timer with an issue as running, with its summary or the empty text", () => {
    const view = buildPopoverView(sources({ timerState: runningOn("QU-1"), runningSummary: "Write it" }));
    expect(view.timer).toMatchObject({
      isRunning: true,
      issueKey: "QU-1",
      issueTitle: "Write it",
      elapsedSeconds: 90,
      elapsedLabel: "00:01:30",
      longSessionLevel: "none",
      comment: "note",
    });
    expect(view.todayLiveSeconds).toBe(90);
    expect(buildPopoverView(sources({ timerState: runningOn("QU-1") })).timer).toMatchObject({ issueTitle: "" });
  });

  it("shows a timer without an issue as not running, and every row offers start", () => {
    const view = buildPopoverView(
      sources({ timerState: runningOn(null), browser: { active: issue("QU-2"), others: [] }, recent: [issue("QU-3")] }),
    );
    expect(view.timer.isRunning).toBe(false);
    expect(view.todayLiveSeconds).toBe(0);
    expect([view.activeBrowserIssue, ...view.recentIssues].map((i) => i?.action)).toEqual(["start", "start"]);
  });

  it("a start in the future counts as no time", () => {
    const view = buildPopoverView(sources({ timerState: runningOn("QU-1", NOW + 5000) }));
    expect(view.timer).toMatchObject({ elapsedSeconds: 0, elapsedLabel: "00:00:00" });
  });
});

describe("issue lists", () => {
  it("shows duplicate tabs once and only the first two distinct ones", () => {
    const dupes = buildPopoverView(
      sources({ browser: { active: null, others: [issue("A-1"), issue("A-1"), issue("A-1")] } }),
    );
    expect(keys(dupes.otherBrowserIssues)).toEqual(["A-1"]);
    const three = buildPopoverView(
      sources({ browser: { active: null, others: [issue("A-1"), issue("A-2"), issue("A-3")] } }),
    );
    expect(keys(three.otherBrowserIssues)).toEqual(["A-1", "A-2"]);
  });

  it("leaves the running, active and browser keys out of the lists below them", () => {
    const view = buildPopoverView(
      sources({
        timerState: runningOn("R-1"),
        browser: { active: issue("ACT-1"), others: [issue("ACT-1"), issue("R-1"), issue("B-1")] },
        recent: [issue("R-1"), issue("ACT-1"), issue("B-1"), issue("C-1"), issue("C-1"), issue("C-2"), issue("C-3")],
      }),
    );
    expect(view.activeBrowserIssue?.issueKey).toBe("ACT-1");
    expect(keys(view.otherBrowserIssues)).toEqual(["B-1"]);
    expect(keys(view.recentIssues)).toEqual(["C-1", "C-2"]);
    expect(view.recentIssues.every((i) => i.action === "switch")).toBe(true);
  });

  it("with the timer on the active tab's issue there is no active row, and recent still omits it", () => {
    const view = buildPopoverView(
      sources({
        timerState: runningOn("ACT-1"),
        browser: { active: issue("ACT-1"), others: [] },
        recent: [issue("ACT-1"), issue("C-1")],
      }),
    );
    expect(view.activeBrowserIssue).toBeNull();
    expect(keys(view.recentIssues)).toEqual(["C-1"]);
  });

  const closedRules: [name: string, timer: TimerStateView, recent: string[], actions: string[]][] = [
    ["without a timer a closed recent issue is listed, disabled", idle, ["C-1", "DONE-1"], ["start", "disabled"]],
    ["with a timer a closed recent issue is left out", runningOn("R-1"), ["C-1", "DONE-1"], ["switch"]],
    ["without a timer three recent rows", idle, ["C-1", "C-2", "C-3", "C-4"], ["start", "start", "start"]],
  ];
  it.each(closedRules)("%s", (_name, timerState, recentKeys, actions) => {
    const recent = recentKeys.map((k) => (k.startsWith("DONE") ? closed(k) : issue(k)));
    const view = buildPopoverView(sources({ timerState, recent }));
    expect(view.recentIssues.map((i) => i.action)).toEqual(actions);
  });

  it.each([
    ["without a timer", idle],
    ["with a timer", runningOn("R-1")],
  ])("a closed issue in the browser rows is always listed, disabled, %s", (_name, timerState) => {
    const view = buildPopoverView(
      sources({ timerState, browser: { active: closed("DONE-1"), others: [closed("DONE-2")] } }),
    );
    expect(view.activeBrowserIssue).toMatchObject({ isClosed: true, action: "disabled" });
    expect(view.otherBrowserIssues[0]).toMatchObject({ isClosed: true, action: "disabled" });
  });

  it.each([
    ["PROJ-12", "start"],
    ["A_B2-7", "start"],
    ["proj-12", "disabled"],
    ["PROJ-12<img src=x>", "disabled"],
    ["PROJ 12", "disabled"],
    ["-1", "disabled"],
    ["PROJ-", "disabled"],
  ])("a browser key %j can be %s", (key, action) => {
    const asActive = buildPopoverView(sources({ browser: { active: issue(key), others: [] } }));
    const asOther = buildPopoverView(sources({ browser: { active: null, others: [issue(key)] } }));
    expect(asActive.activeBrowserIssue?.action).toBe(action);
    expect(asOther.otherBrowserIssues[0]?.action).toBe(action);
  });
});
