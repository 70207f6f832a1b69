// The shared query and mutation hooks: views read data only through these, under the fixed keys
// of query-keys.ts, and change it only through the mutations, which name the keys they make stale.
import {
  keepPreviousData,
  useMutation,
  useQuery,
  useQueryClient,
  type QueryClient,
  type QueryKey,
} from "@tanstack/react-query";
import { useDeferredValue, useEffect, useMemo, useState } from "react";
import * as core from "../api/commands";
import { addFavorite, listFavorites, removeFavorite, type FavoriteIssue } from "../api/favorites";
import { useConnectivity } from "../offline/connectivity";
import { createDraft, deleteDraft, listDrafts, updateDraft } from "../offline/drafts-api";
import {
  CHANGED_EVENT,
  enqueueCreate,
  enqueueDelete,
  enqueueUpdate,
  isPendingId,
  mergeDrafts,
  type DraftEdit,
  type DraftValues,
} from "../offline/draft-queue";
import { useToast } from "../shared/components/toast";
import { errorMessage, parseJiraDate } from "../shared/helpers";
import { isNetworkError } from "../api/backend";
import type {
  DayText,
  DraftDto,
  EpochMs,
  IssueRecord,
  LogEntry,
  TimerStateView,
  WorklogRangeEntry,
  WorklogRangeResult,
  WorklogRecord,
} from "../shared/types";
import { usePageVisible } from "./page-visible";
import { QK } from "./query-keys";
import { useViewActive } from "./view-active";

export const EMPTY_ISSUES: IssueRecord[] = [];

const sameTimer = (a: TimerStateView, b: TimerStateView) =>
  a.isRunning === b.isRunning && a.issueKey === b.issueKey && a.startedAt === b.startedAt && a.comment === b.comment;

/**
 * Whether a query hook follows its answers: always on a view that shows, and in a hidden view
 * only until the first answer is there (a hidden view re-renders for no refetch or poll; it
 * catches up when it shows again, refetching what went stale meanwhile).
 */
function useFollowing(queryKey: QueryKey): boolean {
  const active = useViewActive();
  const client = useQueryClient();
  return active || client.getQueryState(queryKey)?.data === undefined;
}

/**
 * The timer, polled once a second while the page shows; a hidden page's poll rests, and the
 * page asks at once when it shows again.
 */
export const useTimerState = () =>
  useQuery({
    queryKey: QK.timerState,
    subscribed: useFollowing(QK.timerState),
    queryFn: core.getTimerState,
    refetchInterval: usePageVisible() ? 1000 : false,
    refetchOnWindowFocus: "always",
    structuralSharing: (old, next) =>
      old && sameTimer(old as TimerStateView, next as TimerStateView) ? old : (next as TimerStateView),
  });

export const useCurrentUser = () =>
  useQuery({
    queryKey: QK.currentUser,
    queryFn: core.getCurrentUser,
    staleTime: Infinity,
    gcTime: Infinity,
    subscribed: useFollowing(QK.currentUser),
  });

export const useCachedIssues = (query: string) =>
  useQuery({
    queryKey: QK.cachedIssues(query),
    queryFn: () => core.searchIssuesCache(query),
    enabled: query.length > 0,
    placeholderData: keepPreviousData,
  });

export const useLiveJiraSearch = (query: string | null) =>
  useQuery({
    queryKey: QK.jiraSearch(query),
    queryFn: () => core.searchJiraIssues(query ?? ""),
    enabled: !!query,
    placeholderData: keepPreviousData,
    staleTime: 30_000,
  });

export const useMyOpenIssues = () =>
  useQuery({
    queryKey: QK.myOpenIssues,
    queryFn: core.getMyOpenIssues,
    staleTime: 60_000,
    subscribed: useFollowing(QK.myOpenIssues),
  });

export const useFavorites = () =>
  useQuery({
    queryKey: QK.favorites,
    queryFn: listFavorites,
    staleTime: 60_000,
    subscribed: useFollowing(QK.favorites),
  });

export const useDraftWorklogs = () =>
  useQuery({
    queryKey: QK.draftWorklogs,
    queryFn: listDrafts,
    staleTime: 300_000,
    gcTime: 1_800_000,
    subscribed: useFollowing(QK.draftWorklogs),
  });

/** Grows by one on every change of the draft queue in this window. */
export function usePendingDraftVersion(): number {
  const [version, setVersion] = useState(0);
  useEffect(() => {
    const bump = () => setVersion((v) => v + 1);
    window.addEventListener(CHANGED_EVENT, bump);
    return () => window.removeEventListener(CHANGED_EVENT, bump);
  }, []);
  return version;
}

/** Marks every worklog range stale and refetches all of them, observed or only cached. */
export async function invalidateWorklogsForEntry(client: QueryClient): Promise<void> {
  await client.invalidateQueries({ queryKey: QK.allWorklogRanges, refetchType: "all" });
}

export const RANGE_POLL_MS = 60_000;
export const RANGE_CACHE_POLL_MS = 5_000;

/** What a worklog's row takes from its record: the record without its issue key, and its start. */
interface ReadWorklog {
  entry: WorklogRecord;
  started: Date;
}

const readWorklogs = new WeakMap<WorklogRangeEntry, ReadWorklog>();
/** The most worklogs an answer may hold to be read in one task and drawn at once. */
export const LARGE_ANSWER = 5000;
/** The worklogs of a larger answer read in each task; it is drawn in a render that yields. */
const WORKLOGS_PER_STEP = 2000;

function readWorklog(record: WorklogRangeEntry): ReadWorklog {
  let read = readWorklogs.get(record);
  if (!read) {
    const { issueKey: _key, ...entry } = record;
    read = { entry, started: parseJiraDate(record.started) };
    readWorklogs.set(record, read);
  }
  return read;
}

/**
 * Reads an answer's worklogs before the answer is handed on, a step of them in each task, so
 * that the rows of a large answer are made without holding the page.
 */
async function readInSteps(answer: WorklogRangeResult): Promise<WorklogRangeResult> {
  const records = answer?.entries ?? [];
  const step = records.length > LARGE_ANSWER ? WORKLOGS_PER_STEP : records.length;
  for (let i = 0; i < records.length; i += step) {
    if (i > 0) await new Promise((next) => setTimeout(next, 0));
    for (const record of records.slice(i, i + step)) readWorklog(record);
  }
  return answer;
}

/**
 * The rows newest first, stably (equal starts keep their order). A list in that order already,
 * as the core answers, is kept after one pass; another is sorted on its starts read once.
 */
export function newestFirst(rows: LogEntry[]): LogEntry[] {
  const starts = rows.map((r) => r.started.getTime());
  let ordered = true;
  for (let i = 1; ordered && i < starts.length; i++) ordered = starts[i - 1] >= starts[i];
  if (ordered) return rows;
  return starts
    .map((_, i) => i)
    .sort((a, b) => starts[b] - starts[a] || a - b)
    .map((i) => rows[i]);
}

export function useWorklogEntries(startDate: DayText, endDate: DayText, start: Date, end: Date) {
  const { isOffline } = useConnectivity();
  const user = useCurrentUser();
  const startMs = start.getTime();
  const endMs = end.getTime();
  const rangeKey = QK.worklogRange(startDate, endDate);
  const following = useFollowing(rangeKey);
  const range = useQuery({
    queryKey: rangeKey,
    subscribed: following,
    queryFn: () => core.getWorklogRange(startDate, endDate, startMs, endMs).then(readInSteps),
    enabled: startDate !== "" && endDate !== "",
    staleTime: 30_000,
    gcTime: 1_800_000,
    // An answer from the cache, or one whose background load still runs, is asked again soon: the
    // load's progress event can arrive while the first call is still on its way, and then its
    // refresh is lost (the query was still fetching), leaving a range empty for a minute.
    refetchInterval: (query) =>
      isOffline
        ? false
        : query.state.data?.fromCache || query.state.data?.revalidating
          ? RANGE_CACHE_POLL_MS
          : RANGE_POLL_MS,
  });
  const drafts = useDraftWorklogs();
  const version = usePendingDraftVersion();
  const accountId = user.data?.accountId ?? null;
  // A large answer is turned into rows and drawn in a render of its own that yields to the page
  // between its parts, the rows before it (or the skeleton) on screen meanwhile; a smaller one
  // at once.
  const later = useDeferredValue(range.data);
  const laterLoading = useDeferredValue(range.isLoading);
  const large = (range.data?.entries?.length ?? 0) > LARGE_ANSWER;
  const answer = large ? later : range.data;
  const loading = large ? laterLoading : range.isLoading;
  // The answer's lists keep their identity while a refetch brings the same worklogs (only a flag
  // such as `revalidating` changed), so a year's views are not drawn again for nothing.
  const answerEntries = answer?.entries;
  const issues = answer?.issues && answer.issues.length > 0 ? answer.issues : EMPTY_ISSUES;
  const issuesByKey = useMemo(() => new Map(issues.map((i) => [i.issueKey, i])), [issues]);

  // Each worklog's row, kept for as long as the answers hold the same record (a refetch keeps
  // the records that did not change): its start is read once, and a later answer that changes
  // one worklog hands every other row the same entry, so that only the changed one is drawn again.
  const [rowOf] = useState(() => new WeakMap<WorklogRangeEntry, Extract<LogEntry, { kind: "jira" }>>());
  const entries = useMemo<LogEntry[]>(() => {
    if (!accountId) return [];
    const rows: LogEntry[] = [];
    for (const record of answerEntries ?? []) {
      const issue = issuesByKey.get(record.issueKey);
      if (record.authorAccountId !== accountId || !issue) continue;
      let row = rowOf.get(record);
      if (row?.issue !== issue) {
        row = { kind: "jira", issue, ...readWorklog(record) };
        rowOf.set(record, row);
      }
      const t = row.started.getTime();
      if (t < startMs || t > endMs) continue;
      rows.push(row);
    }
    for (const { draft, syncState } of mergeDrafts(drafts.data ?? [])) {
      if (draft.startedAtMs < startMs || draft.startedAtMs > endMs) continue;
      rows.push({ kind: "draft", draft, started: new Date(draft.startedAtMs), syncState });
    }
    // Equal starts keep worklogs in the answer's order, then drafts in merge order.
    return newestFirst(rows);
    // The queue version makes a queued draft change show at once.
    // eslint-disable-next-line react-hooks/exhaustive-deps -- version is read through mergeDrafts
  }, [accountId, answerEntries, drafts.data, issuesByKey, startMs, endMs, version, rowOf]);

  const isLoading = entries.length === 0 && (loading || answer?.revalidating === true);
  return { entries, issuesByKey, isLoading, offlineUncached: answer?.offlineUncached ?? false };
}

// ---- favourites ----

export function useToggleFavorite() {
  const client = useQueryClient();
  const { showToast } = useToast();
  const favorites = useFavorites();
  const favoriteKeys = useMemo(() => new Set((favorites.data ?? []).map((f) => f.issueKey)), [favorites.data]);
  const mutation = useMutation({
    mutationFn: async ({ issue, remove }: { issue: FavoriteIssue; remove: boolean }) =>
      remove ? removeFavorite(issue.issueKey) : addFavorite(issue),
    onMutate: async ({ issue, remove }) => {
      await client.cancelQueries({ queryKey: QK.favorites });
      const previous = client.getQueryData<FavoriteIssue[]>(QK.favorites);
      const list = previous ?? [];
      client.setQueryData<FavoriteIssue[]>(
        QK.favorites,
        remove
          ? list.filter((f) => f.issueKey !== issue.issueKey)
          : [...list, { issueKey: issue.issueKey, issueId: issue.issueId, summary: issue.summary }],
      );
      return { previous };
    },
    onError: (err, _vars, context) => {
      client.setQueryData(QK.favorites, context?.previous);
      showToast(`Couldn't update favourite: ${errorMessage(err)}`, "danger");
    },
    onSettled: () => client.invalidateQueries({ queryKey: QK.favorites }),
  });
  const toggleFavorite = (issue: FavoriteIssue) => mutation.mutate({ issue, remove: favoriteKeys.has(issue.issueKey) });
  return { favoriteKeys, toggleFavorite };
}

// ---- drafts ----

export { isNetworkError };

/**
 * A draft change goes to the queue while the window is offline, when the backend cannot be
 * reached, and always for a draft that only the queue holds (its pending id names no row).
 */
async function viaQueueOr<T>(offline: boolean, id: string | null, online: () => Promise<T>, queued: () => T) {
  if (offline || (id !== null && isPendingId(id))) return queued();
  try {
    return await online();
  } catch (err) {
    if (isNetworkError(err)) return queued();
    throw err;
  }
}

/**
 * What a person typed into a draft is never dropped: a create or update the backend refuses for
 * another reason than the network goes to the queue as well, with a warning, and is sent again
 * with the queue.
 */
async function keptOnRefusal<T>(write: () => Promise<T>, queued: () => T, warn: (reason: string) => void) {
  try {
    return await write();
  } catch (err) {
    const reason = errorMessage(err);
    console.warn("[drafts] kept in the offline queue:", reason);
    warn(reason);
    return queued();
  }
}

function useDraftMutation<V extends { startedAtMs: EpochMs }, R>(
  run: (vars: V, offline: boolean, warn: (reason: string) => void) => Promise<R>,
) {
  const client = useQueryClient();
  const { rawIsOffline } = useConnectivity();
  const { showToast } = useToast();
  const warn = (reason: string) => showToast(`Draft kept offline: ${reason}`, "warning");
  return useMutation({
    mutationFn: (vars: V) => run(vars, rawIsOffline, warn),
    onSuccess: async () => {
      await client.invalidateQueries({ queryKey: QK.draftWorklogs });
      await invalidateWorklogsForEntry(client);
    },
  });
}

type DraftInput = { startedAtMs: EpochMs; durationSec: number; comment?: string | null };
const draftValues = (v: DraftInput): DraftValues => ({
  startedAtMs: v.startedAtMs,
  durationSec: v.durationSec,
  comment: v.comment ?? null,
});

export const useCreateDraftWorklog = () =>
  useDraftMutation<DraftInput, DraftDto>((v, offline, warn) => {
    const queued = () => enqueueCreate(draftValues(v));
    return keptOnRefusal(() => viaQueueOr(offline, null, () => createDraft(draftValues(v)), queued), queued, warn);
  });

// An edit: no comment given leaves the draft's as it is.
const draftEdit = (v: DraftInput): DraftEdit => ({
  startedAtMs: v.startedAtMs,
  durationSec: v.durationSec,
  ...(v.comment === undefined ? {} : { comment: v.comment }),
});

/** Answers whether the change was kept offline after a refusal (the warning already shown). */
export const useUpdateDraftWorklog = () =>
  useDraftMutation<DraftInput & { draftId: string }, { keptOffline: boolean }>((v, offline, warn) => {
    let kept = false;
    const queued = () => {
      enqueueUpdate(v.draftId, draftEdit(v));
      return { keptOffline: kept };
    };
    return keptOnRefusal(
      () =>
        viaQueueOr(
          offline,
          v.draftId,
          () => updateDraft(v.draftId, draftEdit(v)).then(() => ({ keptOffline: false })),
          queued,
        ),
      () => {
        kept = true;
        return queued();
      },
      warn,
    );
  });

export const useDeleteDraftWorklog = () =>
  useDraftMutation<{ draftId: string; startedAtMs: EpochMs }, void>((v, offline) =>
    viaQueueOr(
      offline,
      v.draftId,
      () => deleteDraft(v.draftId),
      () => enqueueDelete(v.draftId),
    ),
  );

export const useAssignDraftTicket = () =>
  useDraftMutation<DraftInput & { draftId: string; newIssueId: string }, { warning: string | null }>(
    async (v, offline) => {
      await core.createWorklog(v.newIssueId, v.startedAtMs, v.durationSec, v.comment ?? null);
      try {
        await viaQueueOr(
          offline,
          v.draftId,
          () => deleteDraft(v.draftId),
          () => enqueueDelete(v.draftId),
        );
        return { warning: null };
      } catch (err) {
        return {
          warning: `Worklog posted, but the draft row was not removed: ${errorMessage(err)}`,
        };
      }
    },
  );

// ---- worklogs in the core ----

function useWorklogMutation<V extends { startedAtMs?: EpochMs | null }, R>(run: (vars: V) => Promise<R>) {
  const client = useQueryClient();
  return useMutation({
    mutationFn: run,
    onSuccess: () => invalidateWorklogsForEntry(client),
  });
}

export const useCreateWorklog = () =>
  useWorklogMutation((v: { issueId: string; startedAtMs: EpochMs; durationSec: number; comment?: string | null }) =>
    core.createWorklog(v.issueId, v.startedAtMs, v.durationSec, v.comment),
  );

type UpdateVars = {
  issueId: string;
  worklogId: string;
  durationSec: number;
  startedAtMs?: EpochMs | null;
  comment?: string | null;
};
export const useUpdateWorklog = () =>
  useWorklogMutation((v: UpdateVars) =>
    core.updateWorklog(v.issueId, v.worklogId, v.durationSec, v.startedAtMs, v.comment),
  );
export const useUpdateWorklogDynamic = useUpdateWorklog;

export function useDeleteWorklog() {
  const client = useQueryClient();
  return useMutation({
    mutationFn: (v: { issueId: string; worklogId: string }) => core.deleteWorklog(v.issueId, v.worklogId),
    onSuccess: () => {
      void invalidateWorklogsForEntry(client);
    },
  });
}

export const useMoveWorklog = () =>
  useWorklogMutation(
    (v: {
      oldIssueId: string;
      worklogId: string;
      oldIssueKey: string;
      newIssueId: string;
      startedAtMs: EpochMs;
      durationSec: number;
      comment?: string | null;
    }) =>
      core.moveWorklog(v.oldIssueId, v.worklogId, v.oldIssueKey, v.newIssueId, v.startedAtMs, v.durationSec, v.comment),
  );
