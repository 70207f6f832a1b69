// The popover's data and actions: the sources read through the hooks, the view built from them,
// and start, switch and stop with their notices.
import { useCallback, useEffect, useRef, useState } from "react";
import { hideTrayPopover, openMainWindow, quitApp } from "../api/commands";
import {
  refreshAfterTimerChange,
  useBrowserContext,
  useFollowWorklogs,
  useIssueSummary,
  usePopoverRefresh,
  useRecentIssues,
  useSaveStoppedDraft,
  useStartTimer,
  useStopTimer,
  useSwitchTimer,
} from "../hooks/popover-queries";
import { everyWhileVisible } from "../hooks/page-visible";
import { useDailyGoal } from "../hooks/use-daily-goal";
import { useStoredValue } from "../hooks/use-stored-value";
import { useTimerState, useWorklogEntries } from "../hooks/queries";
import { useQueryClient } from "@tanstack/react-query";
import { useToast } from "../shared/components/toast";
import { entryDurationSec, errorMessage, formatDuration } from "../shared/helpers";
import type { MainView } from "../shared/types";
import { buildPopoverView, TIME_FORMAT_KEY, timeFormatOf, type PopoverIssue, type PopoverView } from "./view-model";

export const CLOCK_MS = 1000;

/**
 * The clock, once a second while the page is visible. A hidden popover shows nothing, so its
 * clock rests (no render a second while hidden) and catches up the moment the page shows.
 */
function useNow(): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => everyWhileVisible(() => setNow(Date.now()), CLOCK_MS), []);
  return now;
}

const two = (n: number) => String(n).padStart(2, "0");
const dayText = (d: Date) => `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}`;

/** Today's local calendar day, from its first to its last millisecond. */
function todayRange(now: number) {
  const start = new Date(now);
  start.setHours(0, 0, 0, 0);
  const end = new Date(now);
  end.setHours(23, 59, 59, 999);
  return { day: dayText(start), start, end };
}

export interface PopoverModel {
  view: PopoverView;
  stopping: boolean;
  pressIssue: (issue: PopoverIssue) => void;
  stop: () => void;
  open: (view: MainView) => void;
  quit: () => void;
}

// The goal line shows for a positive goal only.
const shownGoal = (hours: number | null | undefined) => (typeof hours === "number" && hours > 0 ? hours : null);

export function usePopover(): PopoverModel {
  const client = useQueryClient();
  const { showToast } = useToast();
  const now = useNow();
  const timerState = useTimerState();
  const runningKey = timerState.data?.issueKey ?? null;
  const summary = useIssueSummary(runningKey);
  const browser = useBrowserContext();
  const recent = useRecentIssues();
  const goal = useDailyGoal(shownGoal);
  const format = timeFormatOf(useStoredValue(TIME_FORMAT_KEY));
  // Day boundaries move only at midnight, so the range's dates are stable between ticks.
  const today = todayRange(now);
  const { entries } = useWorklogEntries(today.day, today.day, today.start, today.end);
  usePopoverRefresh();
  useFollowWorklogs();

  const view = buildPopoverView({
    timerState: timerState.data,
    runningSummary: summary.data?.summary ?? null,
    browser: browser.data,
    recent: recent.data,
    todayTotalSeconds: entries.reduce((sum, e) => sum + entryDurationSec(e), 0),
    dailyGoalHours: goal,
    format,
    now,
  });

  const start = useStartTimer();
  const switchTo = useSwitchTimer();
  const stopTimer = useStopTimer();
  const saveDraft = useSaveStoppedDraft();
  // One timer action at a time: a second press while the first runs is ignored, so a double
  // click never stops, saves or starts twice.
  const busy = useRef(false);
  const [stopping, setStopping] = useState(false);

  const guarded = useCallback(async (run: () => Promise<void>) => {
    if (busy.current) return;
    busy.current = true;
    try {
      await run();
    } finally {
      busy.current = false;
    }
  }, []);

  const pressIssue = useCallback(
    (issue: PopoverIssue) => {
      if (issue.action === "disabled") return;
      const vars = { issueKey: issue.issueKey, issueId: issue.issueId };
      void guarded(async () => {
        try {
          if (issue.action === "start") {
            await start.mutateAsync(vars);
          } else {
            await switchTo.mutateAsync(vars);
            showToast(`Switched to ${issue.issueKey}`, "success");
          }
        } catch (err) {
          showToast(`Action failed: ${errorMessage(err)}`, "danger");
        }
      });
    },
    [guarded, start, switchTo, showToast],
  );

  const stop = useCallback(() => {
    void guarded(async () => {
      setStopping(true);
      try {
        const result = await stopTimer.mutateAsync();
        if (result.kind === "draft") {
          const values = { startedAtMs: result.startedAtMs, durationSec: result.durationSec, comment: result.comment };
          try {
            const outcome = await saveDraft.mutateAsync(values);
            if (outcome.stored === "backend") showToast("Draft saved", "success");
            else showToast(`Draft saved offline — ${outcome.reason}`, "warning");
          } catch (err) {
            showToast(`Couldn't save ${formatDuration(result.durationSec)} draft — ${errorMessage(err)}`, "danger");
          }
        }
        await refreshAfterTimerChange(client);
        if (result.kind === "jira") showToast("Worklog saved", "success");
      } catch (err) {
        showToast(`Stop failed: ${errorMessage(err)}`, "danger");
      } finally {
        setStopping(false);
      }
    });
  }, [guarded, stopTimer, saveDraft, client, showToast]);

  const open = useCallback((target: MainView) => {
    void openMainWindow(target)
      .then(() => hideTrayPopover())
      .catch(() => undefined);
  }, []);

  const quit = useCallback(() => void quitApp().catch(() => undefined), []);

  return { view, stopping, pressIssue, stop, open, quit };
}
