// One draft worklog (time without an issue yet): edited in place like a worklog, and posted to
// Jira by assigning it an issue.
import Chip from "@mui/joy/Chip";
import { memo, useMemo, useRef, useState } from "react";
import { useAssignDraftTicket, useDeleteDraftWorklog, useUpdateDraftWorklog } from "../../../hooks/queries";
import { useToast } from "../../../shared/components/toast";
import type { DraftDto, IssueRecord } from "../../../shared/types";
import { EntryRow, type RowState } from "./entry-row";
import { EditPencil, IssueEditor, SyncStatusIcon } from "./parts";
import { DocumentIcon, PencilIcon } from "./row-icons";

export interface DraftEntryRowProps {
  draft: DraftDto;
  syncState?: "synced" | "pending_create" | "pending_update" | "failed";
  isSelected?: boolean;
  clickPulse?: number;
  onFocusChange?: (id: string, focused: boolean) => void;
}

export const DraftEntryRow = memo(function DraftEntryRow({
  draft,
  syncState = "synced",
  ...selection
}: DraftEntryRowProps) {
  const { showToast } = useToast();
  const update = useUpdateDraftWorklog();
  const remove = useDeleteDraftWorklog();
  const assign = useAssignDraftTicket();
  const [editing, setEditing] = useState(false);
  const stored = useMemo(
    () => ({ startMs: draft.startedAtMs, durationSec: draft.durationSec }),
    [draft.startedAtMs, draft.durationSec],
  );
  // A change the backend refused is kept offline; its warning stays on screen.
  const kept = useRef(false);

  const saveAssign = (issue: IssueRecord) => {
    assign
      .mutateAsync({
        draftId: draft.id,
        newIssueId: issue.issueId,
        startedAtMs: draft.startedAtMs,
        durationSec: draft.durationSec,
        comment: draft.comment,
      })
      .then(
        (answer) => {
          setEditing(false);
          if (answer.warning) showToast(answer.warning, "warning");
          else showToast(`Posted to ${issue.issueKey}`, "success");
        },
        () => showToast("Assign failed", "warning"),
      );
  };

  const left = ({ busy }: RowState) =>
    editing ? (
      <IssueEditor
        excludeIssueId={null}
        running={assign.isPending}
        onSave={saveAssign}
        onClose={() => setEditing(false)}
      />
    ) : (
      <>
        <Chip
          size="sm"
          variant="soft"
          color="primary"
          startDecorator={<DocumentIcon size={12} />}
          title="Click to assign a Jira ticket — posts the worklog and removes the draft"
          onClick={() => setEditing(true)}
          sx={{ flexShrink: 0 }}
        >
          Assign ticket
        </Chip>
        <SyncStatusIcon syncState={syncState} pendingTitle="Saved offline — will sync when online" />
        <span className="timelog-row-summary timelog-row-draft-text">Draft — until you assign a ticket</span>
        <EditPencil disabled={busy || assign.isPending} onClick={() => setEditing(true)}>
          <PencilIcon size={14} />
        </EditPencil>
      </>
    );

  return (
    <EntryRow
      {...selection}
      id={draft.id}
      look="list"
      stored={stored}
      write={({ startedAtMs, durationSec }) =>
        update
          .mutateAsync({
            draftId: draft.id,
            startedAtMs: startedAtMs ?? draft.startedAtMs,
            durationSec,
            comment: draft.comment,
          })
          .then((answer) => {
            kept.current = answer.keptOffline;
          })
      }
      remove={() => remove.mutateAsync({ draftId: draft.id, startedAtMs: draft.startedAtMs })}
      savedText="Draft updated"
      quiet={() => kept.current}
      left={left}
      comment={draft.comment}
    />
  );
});
