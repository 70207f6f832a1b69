// One draft worklog (time without an issue yet): edited in place like a worklog, and posted to
// Jira by assigning it an issue.
import Box from "@mui/joy/Box";
import Chip from "@mui/joy/Chip";
import IconButton from "@mui/joy/IconButton";
import Typography from "@mui/joy/Typography";
import { memo, useMemo, useRef, useState } from "react";
import { useAssignDraftTicket, useDeleteDraftWorklog, useUpdateDraftWorklog } from "../../../hooks/queries";
import { LoadingButton } from "../../../shared/components/LoadingButton";
import { useToast } from "../../../shared/components/Toast";
import { userErrorText } from "../../../shared/helpers";
import type { DraftDto, IssueRecord } from "../../../shared/types";
import { TrashIcon } from "../../components/icons";
import { DocumentIcon, PencilIcon } from "./row-icons";
import { formatDayText } from "../range";
import { BusyClock } from "./BusyClock";
import { IssueEditor, SyncStatusIcon, TimeFields } from "./parts";
import { DatePopover } from "../../../shared/components/DatePopover";
import { useRowFields } from "./use-row-fields";
import { useRowFocus } from "./use-row-focus";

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
  isSelected = false,
  clickPulse = 0,
  onFocusChange,
}: DraftEntryRowProps) {
  const { showToast } = useToast();
  const update = useUpdateDraftWorklog();
  const remove = useDeleteDraftWorklog();
  const assign = useAssignDraftTicket();
  const [editing, setEditing] = useState(false);
  const [confirm, setConfirm] = useState<"closed" | "open" | "removing">("closed");
  const [dateOpen, setDateOpen] = useState(false);
  const dateAnchor = useRef<HTMLDivElement>(null);
  const busy = update.isPending;
  const stored = useMemo(
    () => ({ startMs: draft.startedAtMs, durationSec: draft.durationSec }),
    [draft.startedAtMs, draft.durationSec],
  );
  const { rowRef, durationRef, onFieldFocus, onFieldBlur } = useRowFocus({
    id: draft.id,
    isSelected,
    clickPulse,
    onFocusChange,
  });
  const kept = useRef(false);
  const write = (startedAtMs: number, durationSec: number) =>
    update.mutateAsync({ draftId: draft.id, startedAtMs, durationSec, comment: draft.comment }).then((answer) => {
      kept.current = answer.keptOffline;
    });

  const fields = useRowFields({
    stored,
    busy,
    save: ({ startedAtMs, durationSec }) => write(startedAtMs ?? draft.startedAtMs, durationSec),
    // A change the backend refused is kept offline; its warning stays on screen.
    onSaved: () => !kept.current && showToast("Draft updated", "success"),
    onFailed: (reason) => showToast(`Update failed: ${reason}`, "warning"),
  });

  const chooseDay = (day: string) => {
    setDateOpen(false);
    fields.moveToDay(
      day,
      (startedAtMs) => write(startedAtMs, draft.durationSec),
      (next) => !kept.current && showToast(`Moved to ${formatDayText(new Date(next))}`, "success"),
    );
  };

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

  const confirmDelete = () => {
    setConfirm("removing");
    remove.mutate(
      { draftId: draft.id, startedAtMs: draft.startedAtMs },
      {
        onError: (err) => {
          setConfirm("closed");
          showToast(`Delete failed: ${userErrorText(err)}`, "warning");
        },
      },
    );
  };

  const editDisabled = busy || assign.isPending;
  return (
    <Box
      ref={rowRef}
      data-entry-id={draft.id}
      onBlur={fields.onGroupBlur}
      sx={{
        display: "flex",
        flexDirection: "column",
        py: 0.75,
        minHeight: 36,
        borderBottom: "1px solid",
        borderColor: "divider",
        "&:last-of-type": { borderBottom: "none" },
        "&:hover .row-edit-pencil": { opacity: 1 },
      }}
    >
      <Box sx={{ display: "flex", alignItems: "center", gap: 1.5 }}>
        <Box sx={{ display: "flex", alignItems: "center", gap: 1, flex: 1, minWidth: 0 }}>
          {editing ? (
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
              <Typography level="body-sm" noWrap sx={{ fontStyle: "italic", color: "text.tertiary", minWidth: 0 }}>
                Draft — until you assign a ticket
              </Typography>
              <IconButton
                className="row-edit-pencil"
                size="sm"
                variant="plain"
                aria-label="Edit entry"
                disabled={editDisabled}
                onClick={() => setEditing(true)}
                sx={{ opacity: 0, transition: "opacity 120ms", "--IconButton-size": "26px" }}
              >
                <PencilIcon size={14} />
              </IconButton>
            </>
          )}
        </Box>
        <Box sx={{ display: "flex", alignItems: "center", gap: 0.5, flexShrink: 0 }}>
          <TimeFields
            texts={fields.texts}
            disabled={busy}
            durationRef={durationRef}
            dateRef={dateAnchor}
            onType={fields.onType}
            onKeyDown={fields.onFieldKeyDown}
            onFieldFocus={onFieldFocus}
            onFieldBlur={onFieldBlur}
            onDateClick={() => !busy && setDateOpen((o) => !o)}
          />
          {confirm === "closed" && (
            <IconButton
              size="sm"
              variant="plain"
              color="danger"
              aria-label="Delete entry"
              disabled={busy}
              onClick={() => {
                fields.restore();
                setConfirm("open");
              }}
            >
              <TrashIcon size={16} />
            </IconButton>
          )}
          {confirm === "open" && (
            <>
              <LoadingButton size="sm" variant="solid" color="danger" onClick={confirmDelete}>
                Yes
              </LoadingButton>
              <LoadingButton size="sm" variant="plain" color="neutral" onClick={() => setConfirm("closed")}>
                No
              </LoadingButton>
            </>
          )}
          {confirm === "removing" && <BusyClock size={24} />}
        </Box>
      </Box>
      {draft.comment && (
        <Typography level="body-xs" noWrap sx={{ color: "text.tertiary", fontStyle: "italic" }}>
          {draft.comment}
        </Typography>
      )}
      <DatePopover
        open={dateOpen}
        value={fields.texts.date}
        anchorRef={dateAnchor}
        onClose={() => setDateOpen(false)}
        onChange={chooseDay}
      />
    </Box>
  );
});
