// The rows of a list of entries, each keyed by its lasting identity so that a worklog keeps its
// row (and what is open in it) when Jira replaces its temporary id. A long list draws only the
// rows near the visible part; the selected row is always drawn, so that it can take focus.
import { memo, useMemo } from "react";
import { entryId, isIssueClosed, stableEntryId } from "../../shared/helpers";
import type { IssueRecord, LogEntry } from "../../shared/types";
import { DraftEntryRow } from "./rows/draft-entry-row";
import { JiraEntryRow } from "./rows/jira-entry-row";
import { ListRowLook } from "./rows/row-look";
import { WindowedRows } from "./windowed-rows";

export interface EntryListProps {
  entries: LogEntry[];
  selectedId: string | null;
  clickPulse: number;
  inFlight: readonly string[];
  onQuickStart?: (issue: IssueRecord) => void;
  onFocusChange: (id: string, focused: boolean) => void;
  /** The accessible name of the list (a day's heading). */
  label?: string;
}

export const EntryList = memo(function EntryList(p: EntryListProps) {
  const keys = useMemo(() => p.entries.map(stableEntryId), [p.entries]);
  const selected = p.selectedId === null ? undefined : p.entries.find((e) => entryId(e) === p.selectedId);
  const render = (index: number) => {
    const e = p.entries[index];
    const id = entryId(e);
    const isSelected = p.selectedId === id;
    return e.kind === "jira" ? (
      <JiraEntryRow
        entry={e.entry}
        issue={e.issue}
        isClosed={isIssueClosed(e.issue)}
        onQuickStart={p.onQuickStart}
        isSelected={isSelected}
        clickPulse={isSelected ? p.clickPulse : 0}
        onFocusChange={p.onFocusChange}
        externalPending={p.inFlight.includes(id)}
      />
    ) : (
      <DraftEntryRow
        draft={e.draft}
        syncState={e.syncState}
        isSelected={isSelected}
        clickPulse={isSelected ? p.clickPulse : 0}
        onFocusChange={p.onFocusChange}
      />
    );
  };
  return (
    <>
      <ListRowLook />
      <WindowedRows keys={keys} pinned={selected ? stableEntryId(selected) : null} label={p.label} render={render} />
    </>
  );
});
