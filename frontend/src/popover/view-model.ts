// What the tray popover renders, built afresh on every render from the core's answers and the
// clock. Pure: no hooks, no commands.
import { formatElapsed as formatElapsedText } from "../shared/elapsed";
import { isIssueClosed } from "../shared/helpers";
import type { BrowserContext, EpochMs, IssueRecord, TimerStateView } from "../shared/types";

export const TIME_FORMATS = ["hh:mm:ss", "hh:mm", "hm_long", "h_long"] as const;
export type TimeFormat = (typeof TIME_FORMATS)[number];
export const TIME_FORMAT_KEY = "widget-time-format";

export type LongSessionLevel = "none" | "soft" | "strong";
export type IssueSource = "browser-active" | "browser" | "recent";
export type IssueAction = "start" | "switch" | "disabled";

export interface PopoverIssue {
  issueKey: string;
  issueId: string;
  title: string;
  isClosed: boolean;
  source: IssueSource;
  action: IssueAction;
}

export type PopoverTimer =
  | { isRunning: false }
  | {
      isRunning: true;
      issueKey: string;
      issueId: string;
      issueTitle: string;
      startedAt: EpochMs;
      elapsedSeconds: number;
      elapsedLabel: string;
      longSessionLevel: LongSessionLevel;
      comment: string | null;
    };

export interface PopoverView {
  todayTotalSeconds: number;
  todayLiveSeconds: number;
  dailyGoalHours: number | null;
  timer: PopoverTimer;
  activeBrowserIssue: PopoverIssue | null;
  otherBrowserIssues: PopoverIssue[];
  recentIssues: PopoverIssue[];
}

/** The stored format when it is one of the four, else "hh:mm:ss". */
export function timeFormatOf(stored: string | null | undefined): TimeFormat {
  return (TIME_FORMATS as readonly string[]).includes(stored ?? "") ? (stored as TimeFormat) : "hh:mm:ss";
}

const two = (n: number) => String(n).padStart(2, "0");

/** The running time in one of the four formats; hours are never capped. */
export const formatElapsed = (seconds: number, format: TimeFormat): string => formatElapsedText(seconds, format);

export function longSessionLevel(seconds: number): LongSessionLevel {
  const minutes = seconds / 60;
  if (minutes >= 360) return "strong";
  if (minutes >= 240) return "soft";
  return "none";
}

/** The goal line's total: minutes under an hour, else hours and two-digit minutes. */
export function goalDurationLabel(seconds: number): string {
  const s = Math.max(0, Math.floor(seconds));
  if (s < 3600) return `${Math.floor(s / 60)}m`;
  return `${Math.floor(s / 3600)}h ${two(Math.floor((s % 3600) / 60))}m`;
}

export interface GoalLine {
  label: string;
  fillPercent: number;
  reached: boolean;
}

export function goalLine(view: Pick<PopoverView, "todayTotalSeconds" | "todayLiveSeconds" | "dailyGoalHours">) {
  const hours = view.dailyGoalHours;
  if (hours === null || !(hours > 0)) return null;
  const total = view.todayTotalSeconds + view.todayLiveSeconds;
  const goal = hours * 3600;
  return {
    label: `${goalDurationLabel(total)} / ${hours}h`,
    fillPercent: Math.min((total / goal) * 100, 100),
    reached: total >= goal,
  } satisfies GoalLine;
}

/**
 * The form of a Jira issue key. Browser rows come from what the extension reported; only a key
 * of this form is started from them, so a page's odd text never becomes a timer.
 */
export const ISSUE_KEY_PATTERN = /^[A-Z][A-Z0-9_]*-[0-9]+$/;

function uniqueByKey(list: readonly IssueRecord[]): IssueRecord[] {
  const seen = new Set<string>();
  return list.filter((i) => !seen.has(i.issueKey) && (seen.add(i.issueKey), true));
}

export interface ViewSources {
  timerState: TimerStateView | undefined;
  runningSummary: string | null | undefined;
  browser: BrowserContext | undefined;
  recent: readonly IssueRecord[] | undefined;
  todayTotalSeconds: number;
  dailyGoalHours: number | null;
  format: TimeFormat;
  now: EpochMs;
}

export function buildPopoverView(src: ViewSources): PopoverView {
  const t = src.timerState;
  const runningKey = t?.issueKey ?? null;
  const withIssue = runningKey !== null;

  let timer: PopoverTimer = { isRunning: false };
  if (t?.issueKey && t.issueId && t.startedAt !== null && t.startedAt !== undefined) {
    const elapsedSeconds = Math.floor(Math.max(0, src.now - t.startedAt) / 1000);
    timer = {
      isRunning: true,
      issueKey: t.issueKey,
      issueId: t.issueId,
      issueTitle: src.runningSummary ?? "",
      startedAt: t.startedAt,
      elapsedSeconds,
      elapsedLabel: formatElapsed(elapsedSeconds, src.format),
      longSessionLevel: longSessionLevel(elapsedSeconds),
      comment: t.comment ?? null,
    };
  }

  const toIssue = (i: IssueRecord, source: IssueSource): PopoverIssue => {
    const isClosed = isIssueClosed(i);
    const startable = source === "recent" || ISSUE_KEY_PATTERN.test(i.issueKey);
    return {
      issueKey: i.issueKey,
      issueId: i.issueId,
      title: i.summary ?? "",
      isClosed,
      source,
      action: isClosed || !startable ? "disabled" : withIssue ? "switch" : "start",
    };
  };

  const active = src.browser?.active ?? null;
  const activeKey = active?.issueKey ?? null;
  const activeBrowserIssue = active && active.issueKey !== runningKey ? toIssue(active, "browser-active") : null;

  const otherBrowserIssues = uniqueByKey(src.browser?.others ?? [])
    .filter((i) => i.issueKey !== activeKey && i.issueKey !== runningKey)
    .slice(0, 2)
    .map((i) => toIssue(i, "browser"));

  const taken = new Set([runningKey, activeKey, ...otherBrowserIssues.map((i) => i.issueKey)]);
  const recentIssues = uniqueByKey(src.recent ?? [])
    .filter((i) => !taken.has(i.issueKey) && !(withIssue && isIssueClosed(i)))
    .slice(0, withIssue ? 2 : 3)
    .map((i) => toIssue(i, "recent"));

  return {
    todayTotalSeconds: src.todayTotalSeconds,
    todayLiveSeconds: timer.isRunning ? timer.elapsedSeconds : 0,
    dailyGoalHours: src.dailyGoalHours,
    timer,
    activeBrowserIssue,
    otherBrowserIssues,
    recentIssues,
  };
}
