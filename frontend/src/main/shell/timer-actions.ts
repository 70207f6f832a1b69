// The shell's timer actions behind the timer bar and the Time Log's quick start. Each one changes
// the core's timer, refreshes what it touched and writes the shared row for the other devices.
import { useQueryClient } from "@tanstack/react-query";
import { useCallback, useEffect, useMemo, useRef } from "react";
import * as core from "../../api/commands";
import { isoNow } from "../../api/backend";
import { QK } from "../../hooks/query-keys";
import { isNetworkError } from "../../hooks/queries";
import { useConnectivity } from "../../offline/connectivity";
import { createDraft } from "../../offline/drafts-api";
import { enqueueCreate, type DraftValues } from "../../offline/draft-queue";
import { useToast, type ToastColor } from "../../shared/components/toast";
import { errorMessage, formatDuration } from "../../shared/helpers";
import type { EpochMs, IssueRecord, TimerStateView } from "../../shared/types";
import type { ShellTimerActions } from "../timer/actions";
import { publishActiveTimer, type RemoteTimerFollower } from "./active-timer";

type Toast = (message: string, color?: ToastColor) => void;

/**
 * Stores the draft of a timer stopped without an issue: in the offline queue while offline, else
 * in the backend. It is never dropped: whatever keeps the backend from taking it, the queue keeps
 * it for the next flush.
 */
export async function storeStoppedDraft(draft: DraftValues, offline: boolean, toast: Toast): Promise<void> {
  if (offline) {
    enqueueCreate(draft);
    toast("Draft saved", "success");
    return;
  }
  try {
    await createDraft(draft);
    toast("Draft saved", "success");
  } catch (err) {
    enqueueCreate(draft);
    if (isNetworkError(err)) toast("Draft saved", "success");
    else
      toast(
        `Couldn't save ${formatDuration(draft.durationSec)} draft — ${errorMessage(err)}; it is kept and sent again later`,
        "warning",
      );
  }
}

export function useShellTimerActions(
  userId: string | null,
  follower: RemoteTimerFollower,
  setSelection: (issue: IssueRecord | null) => void,
): ShellTimerActions {
  const client = useQueryClient();
  const { showToast } = useToast();
  const { rawIsOffline } = useConnectivity();
  const offline = useRef(rawIsOffline);
  useEffect(() => {
    offline.current = rawIsOffline;
  }, [rawIsOffline]);

  const refreshTimer = useCallback(() => client.invalidateQueries({ queryKey: QK.timerState }), [client]);
  const timerNow = () => client.getQueryData<TimerStateView>(QK.timerState);

  const start = useCallback(
    async (issue: IssueRecord | null, startMs: EpochMs) => {
      await core.startTimer(issue?.issueKey ?? null, issue?.issueId ?? null, startMs);
      await refreshTimer();
      follower.rememberPublished(issue?.issueKey ?? null, startMs);
      publishActiveTimer(userId, {
        is_running: true,
        jira_issue_key: issue?.issueKey ?? null,
        start_time: isoNow(startMs),
      });
    },
    [follower, refreshTimer, userId],
  );

  const assign = useCallback(
    async (issue: IssueRecord) => {
      await core.assignTicketToActiveTimer(issue.issueKey, issue.issueId);
      await refreshTimer();
      const startMs = timerNow()?.startedAt ?? Date.now();
      follower.rememberPublished(issue.issueKey, startMs);
      publishActiveTimer(userId, { is_running: true, jira_issue_key: issue.issueKey, start_time: isoNow(startMs) });
      showToast(`Timer assigned to ${issue.issueKey}`, "success");
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps -- timerNow reads the client
    [client, follower, refreshTimer, showToast, userId],
  );

  // The worklog ranges and the timer state are refreshed by the core's "worklog-saved", which
  // every stop of a running timer emits (the shell listens); refreshing here too read each twice.
  const stop = useCallback(async () => {
    setSelection(null);
    const result = await core.stopTimer();
    if (result.kind === "draft") {
      await storeStoppedDraft(
        { startedAtMs: result.startedAtMs, durationSec: result.durationSec, comment: result.comment },
        offline.current,
        showToast,
      );
      await client.invalidateQueries({ queryKey: QK.draftWorklogs });
    } else if (result.kind === "jira") showToast("Worklog saved", "success");
    follower.forget();
    publishActiveTimer(userId, { is_running: false });
  }, [client, follower, setSelection, showToast, userId]);

  const discard = useCallback(async () => {
    setSelection(null);
    await core.discardTimer();
    await refreshTimer();
    showToast("Record discarded", "neutral");
    follower.forget();
    publishActiveTimer(userId, { is_running: false });
  }, [follower, refreshTimer, setSelection, showToast, userId]);

  const quickStart = useCallback(
    async (issue: IssueRecord) => {
      const running = timerNow();
      if (running?.isRunning && running.issueKey === issue.issueKey) {
        setSelection(issue);
        return;
      }
      // The running timer ends through the ordinary stop, so its worklog or draft is kept and
      // the notice says what became of it.
      if (running?.isRunning) await stop();
      setSelection(issue);
      await start(issue, Date.now());
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps -- timerNow reads the client
    [client, setSelection, start, stop],
  );

  return useMemo(() => ({ start, assign, stop, discard, quickStart }), [start, assign, stop, discard, quickStart]);
}
