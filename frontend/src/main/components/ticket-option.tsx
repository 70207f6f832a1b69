// One entry of the issue picker's list: an issue with its favourite star, or the live-search entry.
import AutocompleteOption from "@mui/joy/AutocompleteOption";
import CircularProgress from "@mui/joy/CircularProgress";
import Typography from "@mui/joy/Typography";
import type { HTMLAttributes, Key, MouseEvent } from "react";
import type { FavoriteIssue } from "../../api/favorites";
import type { IssueRecord } from "../../shared/types";
import { CheckIcon, SearchIcon, StarIcon } from "./icons";
import { isLiveSearchOption, ticketLabel, type LiveSearchState } from "./use-ticket-options";

export type TicketOptionProps = Omit<HTMLAttributes<HTMLLIElement>, "color"> & { key?: Key };

export interface TicketOptionContext {
  favoriteKeys: Set<string>;
  toggleFavorite: (issue: FavoriteIssue) => void;
  liveSearch: LiveSearchState;
}

const swallow = (event: MouseEvent) => {
  event.preventDefault();
  event.stopPropagation();
};

export function liveSearchText(live: LiveSearchState): string {
  if (live.loading) return "Searching Jira…";
  if (live.active) return `Jira: ${live.resultCount ?? 0} ${live.resultCount === 1 ? "result" : "results"}`;
  return `Search “${live.query}” in Jira`;
}

function LiveSearchEntry({ props, live }: { props: TicketOptionProps; live: LiveSearchState }) {
  // The list's own click would choose the entry; the entry only ever starts the search.
  const { key, onClick: _choose, ...rest } = props;
  const finished = live.active && !live.loading;
  // On a light list primary 500 can be as pale as 1.95:1; the 700 step reads at 4.5:1 or more.
  const colour = finished ? "text.tertiary" : "primary.700";
  const darkColour = finished ? "text.tertiary" : "primary.500";
  return (
    <AutocompleteOption
      key={key}
      {...rest}
      data-live-search=""
      onMouseDown={swallow}
      onClick={(event) => {
        swallow(event);
        if (!live.active) live.trigger();
      }}
      sx={{
        borderTop: "1px solid",
        borderColor: "divider",
        gap: 1,
        fontSize: "sm",
        "&&": { opacity: 1, pointerEvents: "auto", color: colour, cursor: live.active ? "default" : "pointer" },
        '[data-joy-color-scheme="dark"] &&': { color: darkColour },
      }}
    >
      {live.loading ? (
        <CircularProgress
          size="sm"
          sx={{
            "--CircularProgress-size": "15px",
            "--CircularProgress-trackThickness": "2px",
            "--CircularProgress-progressThickness": "2px",
          }}
        />
      ) : live.active ? (
        <CheckIcon size={15} />
      ) : (
        <SearchIcon size={15} />
      )}
      <span>{liveSearchText(live)}</span>
    </AutocompleteOption>
  );
}

function IssueEntry({
  props,
  issue,
  context,
}: {
  props: TicketOptionProps;
  issue: IssueRecord;
  context: TicketOptionContext;
}) {
  const { key, ...rest } = props;
  const favourite = context.favoriteKeys.has(issue.issueKey);
  return (
    <AutocompleteOption
      key={key}
      {...rest}
      sx={{
        gap: 1,
        "& .ticket-fav-toggle": { opacity: favourite ? 1 : 0, transition: "opacity 0.12s ease" },
        "&:hover .ticket-fav-toggle, &.Mui-focused .ticket-fav-toggle": {
          opacity: 1,
        },
      }}
    >
      <Typography level="body-sm" noWrap sx={{ flex: 1, minWidth: 0, color: "inherit" }}>
        {ticketLabel(issue)}
      </Typography>
      <button
        type="button"
        className="ticket-fav-toggle"
        aria-label={favourite ? "Remove from favourites" : "Add to favourites"}
        aria-pressed={favourite}
        onMouseDown={swallow}
        onClick={(event) => {
          swallow(event);
          context.toggleFavorite({ issueKey: issue.issueKey, issueId: issue.issueId, summary: issue.summary });
        }}
        style={{
          display: "inline-flex",
          flexShrink: 0,
          padding: 2,
          border: "none",
          background: "none",
          cursor: "pointer",
          color: favourite ? "var(--joy-palette-warning-500)" : "var(--joy-palette-neutral-400)",
        }}
      >
        <StarIcon size={14} filled={favourite} />
      </button>
    </AutocompleteOption>
  );
}

/** Draws one option of the list: the live-search entry for that entry, else the issue and its star. */
export function renderTicketOption(props: TicketOptionProps, option: IssueRecord, context: TicketOptionContext) {
  if (isLiveSearchOption(option)) return <LiveSearchEntry key={props.key} props={props} live={context.liveSearch} />;
  return <IssueEntry key={props.key} props={props} issue={option} context={context} />;
}
