// The rows of a list of entries, each keyed by its lasting identity so that a worklog keeps its
// row (and what is open in it) when Jira replaces its temporary id.
import { memo } from "react";
import { entryId, isIssueClosed, stableEntryId } from "../../shared/helpers";
import type { IssueRecord, LogEntry } from "../../shared/types";
import { DraftEntryRow } from "./rows/DraftEntryRow";
import { JiraEntryRow } from "./rows/JiraEntryRow";

export interface EntryListProps {
  entries: LogEntry[];
  selectedId: string | null;
  clickPulse: number;
  inFlight: readonly string[];
  onQuickStart?: (issue: IssueRecord) => void;
  onFocusChange: (id: string, focused: boolean) => void;
}

export const EntryList = memo(function EntryList(p: EntryListProps) {
  return (
    <>
      {p.entries.map((e) => {
        const id = entryId(e);
        const selected = p.selectedId === id;
        return e.kind === "jira" ? (
          <JiraEntryRow
            key={stableEntryId(e)}
            entry={e.entry}
            issue={e.issue}
            isClosed={isIssueClosed(e.issue)}
            onQuickStart={p.onQuickStart}
            isSelected={selected}
            clickPulse={selected ? p.clickPulse : 0}
            onFocusChange={p.onFocusChange}
            externalPending={p.inFlight.includes(id)}
          />
        ) : (
          <DraftEntryRow
            key={stableEntryId(e)}
            draft={e.draft}
            syncState={e.syncState}
            isSelected={selected}
            clickPulse={selected ? p.clickPulse : 0}
            onFocusChange={p.onFocusChange}
          />
        );
      })}
    </>
  );
});
