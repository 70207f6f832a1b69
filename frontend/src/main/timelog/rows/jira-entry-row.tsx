// One Jira worklog of the Time Log, edited in place: its times, its day, its issue, its removal.
import Chip from "@mui/joy/Chip";
import { memo, useMemo, useState, type MouseEvent } from "react";
import { openJiraIssue } from "../../../api/commands";
import { useDeleteWorklog, useMoveWorklog, useUpdateWorklog } from "../../../hooks/queries";
import type { ContextMenuItem } from "../../../shared/components/context-menu";
import { useToast } from "../../../shared/components/toast";
import { parseJiraDate, userErrorText } from "../../../shared/helpers";
import type { IssueRecord, WorklogRecord } from "../../../shared/types";
import { LockIcon, PlayIcon, TrashIcon } from "../../components/icons";
import { BusyClock } from "./busy-clock";
import { copyText } from "./clipboard";
import { CommentLine } from "./comment-line";
import { EntryRow, type RowState } from "./entry-row";
import { EditPencil, IssueEditor, SyncStatusIcon } from "./parts";
import { CommentIcon, CopyIcon, ExternalLinkIcon, PencilIcon } from "./row-icons";

export interface JiraEntryRowProps {
  entry: WorklogRecord;
  issue: IssueRecord;
  isClosed?: boolean;
  onQuickStart?: (issue: IssueRecord) => void;
  isSelected?: boolean;
  clickPulse?: number;
  onFocusChange?: (id: string, focused: boolean) => void;
  /** A write of this worklog started elsewhere (the timeline) is in flight. */
  externalPending?: boolean;
}

export const JiraEntryRow = memo(function JiraEntryRow({
  entry,
  issue,
  isClosed = false,
  onQuickStart,
  externalPending = false,
  ...selection
}: JiraEntryRowProps) {
  const { showToast } = useToast();
  const update = useUpdateWorklog();
  const remove = useDeleteWorklog();
  const move = useMoveWorklog();
  const [editing, setEditing] = useState(false);
  const [editingComment, setEditingComment] = useState(false);
  const commentUpdate = useUpdateWorklog();
  const locked = isClosed;
  const startMs = useMemo(() => parseJiraDate(entry.started).getTime(), [entry.started]);
  const stored = useMemo(() => ({ startMs, durationSec: entry.timeSpentSeconds }), [startMs, entry.timeSpentSeconds]);

  const saveMove = (to: IssueRecord, { showFlash }: RowState) => {
    move
      .mutateAsync({
        oldIssueId: entry.issueId,
        oldIssueKey: issue.issueKey,
        worklogId: entry.id,
        newIssueId: to.issueId,
        startedAtMs: startMs,
        durationSec: entry.timeSpentSeconds,
        comment: entry.comment ?? null,
      })
      .then(
        (answer) => {
          setEditing(false);
          if (answer?.warning) {
            showFlash("error");
            showToast(answer.warning, "warning");
          } else {
            showFlash("success");
            showToast(`Moved to ${to.issueKey}`, "success");
          }
        },
        () => {
          showFlash("error");
          showToast("Move failed", "warning");
        },
      );
  };

  // Only the comment changes: the stored duration goes with it (the command needs one) and the
  // start is left out, so the worklog keeps both.
  const saveComment = (text: string, { showFlash }: RowState) =>
    commentUpdate
      .mutateAsync({ issueId: entry.issueId, worklogId: entry.id, durationSec: entry.timeSpentSeconds, comment: text })
      .then(
        () => {
          showFlash("success");
          showToast(text === "" ? "Comment removed" : "Comment updated", "success");
        },
        (err: unknown) => {
          showFlash("error");
          showToast(`Update failed: ${userErrorText(err)}`, "warning");
          throw err;
        },
      );
  const commentDisabled = ({ busy, confirm }: RowState) => busy || locked || confirm !== "closed";

  const onKeyChip = (e: MouseEvent) => {
    if (e.shiftKey) void openJiraIssue(issue.issueKey);
    else onQuickStart?.(issue);
  };
  const editDisabled = ({ busy, confirm }: RowState) => move.isPending || busy || locked || confirm !== "closed";

  const menu = (row: RowState): ContextMenuItem[] => [
    {
      label: "Start timer",
      icon: locked ? <LockIcon size={15} /> : <PlayIcon size={15} />,
      disabled: !onQuickStart || locked,
      onClick: () => onQuickStart?.(issue),
    },
    {
      label: "Edit entry",
      icon: <PencilIcon size={15} />,
      disabled: editDisabled(row),
      onClick: () => setEditing(true),
    },
    {
      label: "Edit comment",
      icon: <CommentIcon size={15} />,
      disabled: commentDisabled(row),
      onClick: () => setEditingComment(true),
    },
    {
      label: "Copy issue key",
      icon: <CopyIcon size={15} />,
      onClick: () => {
        void copyText(issue.issueKey).then(
          () => showToast(`Copied ${issue.issueKey}`, "neutral"),
          () => showToast("Copy failed", "warning"),
        );
      },
    },
    { label: "Open in Jira", icon: <ExternalLinkIcon size={15} />, onClick: () => void openJiraIssue(issue.issueKey) },
    {
      label: "Delete entry",
      icon: <TrashIcon size={15} />,
      variant: "danger",
      disabled: locked || row.confirm === "removing",
      onClick: row.openConfirm,
    },
  ];

  const left = (row: RowState) =>
    editing ? (
      <IssueEditor
        excludeIssueId={entry.issueId}
        running={move.isPending}
        onSave={(to) => saveMove(to, row)}
        onClose={() => setEditing(false)}
      />
    ) : (
      <>
        <button
          type="button"
          className="timelog-key"
          title="Click to start timer · Shift+Click to open in browser"
          onClick={onKeyChip}
        >
          {issue.issueKey}
        </button>
        <SyncStatusIcon syncState={entry.syncState ?? "synced"} pendingTitle="Saved locally — will sync to Jira" />
        <span className="timelog-row-summary">{issue.summary}</span>
        {locked && (
          <Chip
            size="sm"
            variant="soft"
            startDecorator={<LockIcon size={12} />}
            title="Issue is closed — editing disabled"
          >
            Closed
          </Chip>
        )}
        <EditPencil disabled={editDisabled(row)} onClick={() => setEditing(true)}>
          {move.isPending ? <BusyClock size={13} /> : <PencilIcon size={14} />}
        </EditPencil>
      </>
    );

  return (
    <EntryRow
      {...selection}
      id={entry.id}
      look="card"
      stored={stored}
      // A comment being saved holds the fields too: two updates of one worklog never overlap.
      externalPending={externalPending || commentUpdate.isPending}
      locked={locked}
      write={({ startedAtMs, durationSec }) =>
        update.mutateAsync({ issueId: entry.issueId, worklogId: entry.id, durationSec, startedAtMs })
      }
      remove={() => remove.mutateAsync({ issueId: entry.issueId, worklogId: entry.id })}
      savedText="Time log updated"
      left={left}
      menu={menu}
      comment={entry.comment ?? null}
      commentLine={(row) => (
        <CommentLine
          comment={entry.comment ?? null}
          editing={editingComment}
          disabled={commentDisabled(row)}
          saving={commentUpdate.isPending}
          onOpen={() => setEditingComment(true)}
          onClose={() => setEditingComment(false)}
          onSave={(text) => saveComment(text, row)}
        />
      )}
    />
  );
});
