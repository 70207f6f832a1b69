// Stand-in for the issue picker's option hook and option drawing until the picker lands: the
// cached search for typed text, the assigned issues otherwise, no favourites or live search.
import type { ReactNode } from "react";
import { EMPTY_ISSUES, useCachedIssues, useMyOpenIssues } from "../../hooks/queries";
import type { IssueRecord } from "../../shared/types";

export const LIVE_SEARCH_KEY = "\u0000live-search";
export const isLiveSearchOption = (option: Pick<IssueRecord, "issueKey"> | null | undefined): boolean =>
  option?.issueKey === LIVE_SEARCH_KEY;

export interface PlaceholderTicketOptions {
  options: IssueRecord[];
  groupBy: undefined;
  favoriteKeys: Set<string>;
  toggleFavorite: (issue: IssueRecord) => void;
  liveSearch: { trigger: () => void };
}

const NO_FAVOURITES = new Set<string>();

export function useTicketOptions(text: string): PlaceholderTicketOptions {
  const query = text.trim();
  const cached = useCachedIssues(query);
  const assigned = useMyOpenIssues();
  const options = query ? (cached.data ?? EMPTY_ISSUES) : (assigned.data ?? EMPTY_ISSUES);
  return {
    options,
    groupBy: undefined,
    favoriteKeys: NO_FAVOURITES,
    toggleFavorite: () => {},
    liveSearch: { trigger: () => {} },
  };
}

export function renderTicketOption(
  props: { key?: string } & Record<string, unknown>,
  option: IssueRecord,
  _state: Pick<PlaceholderTicketOptions, "favoriteKeys" | "toggleFavorite" | "liveSearch">,
): ReactNode {
  const { key, ...rest } = props;
  return (
    <li key={key ?? option.issueKey} {...rest}>
      {option.issueKey} · {option.summary}
    </li>
  );
}
