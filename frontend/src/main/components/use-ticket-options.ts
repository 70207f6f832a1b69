// The option list of the issue picker: favourites and assigned issues without text; the local
// cache's answer, or the live Jira answer once asked for, with text; the live-search entry last.
import { useCallback, useMemo, useState } from "react";
import type { FavoriteIssue } from "../../api/favorites";
import {
  EMPTY_ISSUES,
  useCachedIssues,
  useFavorites,
  useLiveJiraSearch,
  useMyOpenIssues,
  useToggleFavorite,
} from "../../hooks/queries";
import type { IssueRecord } from "../../shared/types";

/** The issue key of the live-search entry; the NUL character keeps it apart from every real key. */
export const LIVE_SEARCH_KEY = "\u0000live-search";

export const FAVOURITES_GROUP = "Favourites";
export const ASSIGNED_GROUP = "Assigned to me";

/** An issue as the user reads it: its key and summary joined by " · ". */
export const ticketLabel = (issue: Pick<IssueRecord, "issueKey" | "summary">): string =>
  `${issue.issueKey} · ${issue.summary}`;

export const isLiveSearchOption = (option: Pick<IssueRecord, "issueKey"> | null | undefined): boolean =>
  option?.issueKey === LIVE_SEARCH_KEY;

export interface LiveSearchState {
  key: typeof LIVE_SEARCH_KEY;
  /** The trimmed text. */
  query: string;
  /** A live search was asked for this very text. */
  active: boolean;
  /** Active, and Jira has not answered yet. */
  loading: boolean;
  /** The number of live results while active, else null. */
  resultCount: number | null;
  /** Asks for a live search of the current text; nothing for an empty text. */
  trigger: () => void;
}

export interface TicketOptions {
  options: IssueRecord[];
  groupBy: ((option: IssueRecord) => string) | undefined;
  favoriteKeys: Set<string>;
  toggleFavorite: (issue: FavoriteIssue) => void;
  liveSearch: LiveSearchState;
}

export function useTicketOptions(text: string): TicketOptions {
  const query = text.trim();
  const [requested, setRequested] = useState<string | null>(null);
  // A request lasts only while the text stays the same: any other text drops it.
  if (requested !== null && requested !== query) setRequested(null);
  const active = requested !== null && requested === query;

  const cached = useCachedIssues(query);
  const live = useLiveJiraSearch(active ? query : null);
  const assigned = useMyOpenIssues();
  const favorites = useFavorites();
  const { favoriteKeys, toggleFavorite } = useToggleFavorite();

  // A live answer counts only for the text it was asked for (the placeholder is an older text's).
  const liveFinished = active && !live.isPlaceholderData && (live.isSuccess || live.isError);
  const liveResults = liveFinished ? (live.data ?? EMPTY_ISSUES) : EMPTY_ISSUES;
  const loading = active && !liveFinished;
  const resultCount = active ? liveResults.length : null;
  const cachedResults = cached.data ?? EMPTY_ISSUES;
  const favouriteList = favorites.data ?? EMPTY_ISSUES;
  const assignedList = assigned.data ?? EMPTY_ISSUES;

  const trigger = useCallback(() => {
    if (query) setRequested(query);
  }, [query]);

  const liveSearch = useMemo<LiveSearchState>(
    () => ({ key: LIVE_SEARCH_KEY, query, active, loading, resultCount, trigger }),
    [query, active, loading, resultCount, trigger],
  );

  // Two lists, so that answers for the other one (favourites arriving while the user searches)
  // leave the one on screen as it is.
  const idleOptions = useMemo<IssueRecord[]>(() => {
    const favourite = new Set(favouriteList.map((f) => f.issueKey));
    return [...favouriteList, ...assignedList.filter((i) => !favourite.has(i.issueKey))];
  }, [favouriteList, assignedList]);
  const searchOptions = useMemo<IssueRecord[]>(() => {
    const entry: IssueRecord = { issueKey: LIVE_SEARCH_KEY, issueId: "", summary: query };
    return [...(liveFinished ? liveResults : cachedResults), entry];
  }, [query, liveFinished, liveResults, cachedResults]);
  const options = query ? searchOptions : idleOptions;

  const groupBy = useMemo(
    () =>
      query
        ? undefined
        : (option: IssueRecord) => (favoriteKeys.has(option.issueKey) ? FAVOURITES_GROUP : ASSIGNED_GROUP),
    [query, favoriteKeys],
  );

  return { options, groupBy, favoriteKeys, toggleFavorite, liveSearch };
}
