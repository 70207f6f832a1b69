// The tray popover's data: what the extension reports from the browser, the recent issues, the
// running issue's summary, and the timer's three actions.
import { useMutation, useQuery, useQueryClient, type QueryClient } from "@tanstack/react-query";
import { useEffect } from "react";
import * as core from "../api/commands";
import { listen } from "../api/events";
import { createDraft } from "../offline/drafts-api";
import { errorMessage } from "../shared/helpers";
import type { StopTimerResult } from "../shared/types";
import { usePageVisible } from "./page-visible";
import { useCoreEvent } from "./use-core-event";
import { QK } from "./query-keys";

export const BROWSER_POLL_MS = 2000;
export const RECENT_POLL_MS = 5000;
export const RECENT_LIMIT = 5;

// Both polls run while the page shows. A hidden popover asks nothing: its page stays loaded for
// a quick show, and the show refreshes every row at once (usePopoverRefresh), so what it shows
// when it opens is current without a poll a second while nobody sees it.
export const useBrowserContext = () =>
  useQuery({
    queryKey: QK.browserContext,
    queryFn: core.getBrowserContext,
    refetchInterval: usePageVisible() ? BROWSER_POLL_MS : false,
    refetchOnWindowFocus: true,
    refetchOnMount: true,
    staleTime: 1000,
  });

export const useRecentIssues = () =>
  useQuery({
    queryKey: QK.recentIssues(RECENT_LIMIT),
    queryFn: () => core.getRecentIssues(RECENT_LIMIT),
    refetchInterval: usePageVisible() ? RECENT_POLL_MS : false,
    refetchOnWindowFocus: true,
    refetchOnMount: true,
    staleTime: 2000,
  });

/** The cached summary of exactly this key, or null. */
export const useIssueSummary = (issueKey: string | null) =>
  useQuery({
    queryKey: QK.issueSummary(issueKey ?? ""),
    queryFn: async () => (await core.searchIssuesCache(issueKey ?? "")).find((i) => i.issueKey === issueKey) ?? null,
    enabled: issueKey !== null && issueKey !== "",
    staleTime: 60_000,
  });

/** Reloads what a start, switch or stop changes. */
export async function refreshAfterTimerChange(client: QueryClient): Promise<void> {
  await Promise.all([
    client.invalidateQueries({ queryKey: QK.timerState }),
    client.invalidateQueries({ queryKey: QK.allWorklogRanges }),
    client.invalidateQueries({ queryKey: ["recent-issues"] }),
  ]);
}

/**
 * Today's total follows every worklog stored, changed or given Jira's id, in either window or by
 * the sync engine, while the popover is open.
 */
export function useFollowWorklogs(): void {
  const client = useQueryClient();
  const refresh = () => void client.invalidateQueries({ queryKey: QK.allWorklogRanges });
  useCoreEvent("worklog-saved", refresh);
  useCoreEvent("worklog-reconciled", refresh);
}

/** Reloads everything the popover shows (it was shown, focused or asked to). */
export async function refreshPopover(client: QueryClient): Promise<void> {
  await Promise.all([refreshAfterTimerChange(client), client.invalidateQueries({ queryKey: QK.browserContext })]);
}

type IssueVars = { issueKey: string; issueId: string };

export function useStartTimer() {
  const client = useQueryClient();
  return useMutation({
    mutationFn: (v: IssueVars) => core.startTimer(v.issueKey, v.issueId, null),
    onSettled: () => refreshAfterTimerChange(client),
  });
}

export function useSwitchTimer() {
  const client = useQueryClient();
  return useMutation({
    mutationFn: (v: IssueVars) => core.switchTimerToIssue(v.issueKey, v.issueId),
    onSettled: () => refreshAfterTimerChange(client),
  });
}

export function useStopTimer() {
  const client = useQueryClient();
  return useMutation({
    mutationFn: (): Promise<StopTimerResult> => core.stopTimer(),
    onSettled: () => refreshAfterTimerChange(client),
  });
}

/** Where a stopped timer's draft went: the account backend, or the core until the main window queues it. */
export type DraftOutcome = { stored: "backend" } | { stored: "kept"; reason: string };

/**
 * Saves a stopped timer's draft at the account backend. When the backend refuses or cannot be
 * reached, the core keeps it and the main window moves it into its offline queue: this window
 * must not write that queue itself, as the main window's copy of the store would overwrite it.
 * Rejects only when neither could take it.
 */
export function useSaveStoppedDraft() {
  const client = useQueryClient();
  return useMutation({
    mutationFn: async (d: { startedAtMs: number; durationSec: number; comment: string | null }) => {
      try {
        await createDraft(d);
        return { stored: "backend" } as DraftOutcome;
      } catch (err) {
        const reason = errorMessage(err);
        await core.keepDraft(d.startedAtMs, d.durationSec, d.comment ?? null);
        return { stored: "kept", reason } as DraftOutcome;
      }
    },
    onSuccess: (outcome) => {
      if (outcome.stored === "backend") void client.invalidateQueries({ queryKey: QK.draftWorklogs });
    },
  });
}

/**
 * Reloads the popover's data on every `tray-popover:refresh` (the core sends it on each show),
 * once as soon as that listener is in place, and whenever the page becomes visible or focused.
 */
export function usePopoverRefresh(): void {
  const client = useQueryClient();
  useEffect(() => {
    const refresh = () => void refreshPopover(client);
    let cancelled = false;
    let unlisten: (() => void) | null = null;
    listen("tray-popover:refresh", () => {
      if (!cancelled) refresh();
    }).then(
      (fn) => {
        if (cancelled) return fn();
        unlisten = fn;
        refresh();
      },
      (err: unknown) => console.warn("[popover] refresh listener failed:", errorMessage(err)),
    );
    const onVisible = () => {
      if (document.visibilityState === "visible") refresh();
    };
    document.addEventListener("visibilitychange", onVisible);
    window.addEventListener("focus", refresh);
    return () => {
      cancelled = true;
      unlisten?.();
      document.removeEventListener("visibilitychange", onVisible);
      window.removeEventListener("focus", refresh);
    };
  }, [client]);
}
