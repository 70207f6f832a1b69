// One Jira worklog of the Time Log, edited in place: its times, its day, its issue, its removal.
import Box from "@mui/joy/Box";
import Chip from "@mui/joy/Chip";
import IconButton from "@mui/joy/IconButton";
import Typography from "@mui/joy/Typography";
import { memo, useMemo, useRef, useState, type MouseEvent, type ReactNode } from "react";
import { openJiraIssue } from "../../../api/commands";
import { useDeleteWorklog, useMoveWorklog, useUpdateWorklog } from "../../../hooks/queries";
import { LoadingButton } from "../../../shared/components/LoadingButton";
import { useToast } from "../../../shared/components/Toast";
import { parseJiraDate, userErrorText } from "../../../shared/helpers";
import type { IssueRecord, WorklogRecord } from "../../../shared/types";
import { LockIcon, PlayIcon, TrashIcon } from "../../components/icons";
import { CopyIcon, ExternalLinkIcon, PencilIcon } from "./row-icons";
import { BusyClock } from "./BusyClock";
import { copyText } from "./clipboard";
import { FlashBand, IssueEditor, SyncStatusIcon, TimeFields } from "./parts";
import { ContextMenu, type ContextMenuItem } from "../../../shared/components/ContextMenu";
import { DatePopover } from "../../../shared/components/DatePopover";
import { formatDayText } from "../range";
import { useFlash } from "./use-flash";
import { useRowFields } from "./use-row-fields";
import { shakeRow, useRowFocus } from "./use-row-focus";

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

type Confirm = "closed" | "open" | "removing";
const FADE = (ms: number, shown: boolean) => ({ opacity: shown ? 1 : 0, transition: `opacity ${ms}ms` });

/** The line that takes the fields' place while a removal is confirmed or runs. */
const ConfirmLine = ({ children }: { children: ReactNode }) => (
  <Box
    sx={{ position: "absolute", inset: 0, display: "flex", alignItems: "center", justifyContent: "flex-end", gap: 1 }}
  >
    {children}
  </Box>
);

export const JiraEntryRow = memo(function JiraEntryRow({
  entry,
  issue,
  isClosed = false,
  onQuickStart,
  isSelected = false,
  clickPulse = 0,
  onFocusChange,
  externalPending = false,
}: JiraEntryRowProps) {
  const { showToast } = useToast();
  const update = useUpdateWorklog();
  const remove = useDeleteWorklog();
  const move = useMoveWorklog();
  const { flash, flashSerial, showFlash } = useFlash();
  const [editing, setEditing] = useState(false);
  const [confirm, setConfirm] = useState<Confirm>("closed");
  const [dateOpen, setDateOpen] = useState(false);
  const [menuAt, setMenuAt] = useState<{ x: number; y: number } | null>(null);
  const busy = update.isPending || externalPending;
  const locked = isClosed;
  const startMs = useMemo(() => parseJiraDate(entry.started).getTime(), [entry.started]);
  const stored = useMemo(() => ({ startMs, durationSec: entry.timeSpentSeconds }), [startMs, entry.timeSpentSeconds]);
  const dateAnchor = useRef<HTMLDivElement>(null);
  const { rowRef, durationRef, onFieldFocus, onFieldBlur } = useRowFocus({
    id: entry.id,
    isSelected,
    clickPulse,
    onFocusChange,
    shake: shakeRow,
  });

  const fields = useRowFields({
    stored,
    busy,
    save: ({ startedAtMs, durationSec }) =>
      update.mutateAsync({ issueId: entry.issueId, worklogId: entry.id, durationSec, startedAtMs }),
    onSaved: () => {
      showFlash("success");
      showToast("Time log updated", "success");
    },
    onFailed: (reason) => {
      showFlash("error");
      showToast(`Update failed: ${reason}`, "warning");
    },
  });

  const chooseDay = (day: string) => {
    setDateOpen(false);
    fields.moveToDay(
      day,
      (startedAtMs) =>
        update.mutateAsync({
          issueId: entry.issueId,
          worklogId: entry.id,
          durationSec: entry.timeSpentSeconds,
          startedAtMs,
        }),
      (next) => {
        showFlash("success");
        showToast(`Moved to ${formatDayText(new Date(next))}`, "success");
      },
    );
  };

  const saveMove = (to: IssueRecord) => {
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

  const openConfirm = () => {
    fields.restore();
    setConfirm("open");
  };
  const confirmDelete = () => {
    setConfirm("removing");
    remove.mutate(
      { issueId: entry.issueId, worklogId: entry.id },
      {
        onError: (err) => {
          // The row stays: the removal display gives way to the fields again.
          setConfirm("closed");
          showFlash("error");
          showToast(`Delete failed: ${userErrorText(err)}`, "warning");
        },
      },
    );
  };

  const onKeyChip = (e: MouseEvent) => {
    if (e.shiftKey) void openJiraIssue(issue.issueKey);
    else onQuickStart?.(issue);
  };

  const editDisabled = move.isPending || busy || locked || confirm !== "closed";
  const menuItems: ContextMenuItem[] = [
    {
      label: "Start timer",
      icon: locked ? <LockIcon size={15} /> : <PlayIcon size={15} />,
      disabled: !onQuickStart || locked,
      onClick: () => onQuickStart?.(issue),
    },
    { label: "Edit entry", icon: <PencilIcon size={15} />, disabled: editDisabled, onClick: () => setEditing(true) },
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
      disabled: locked || confirm === "removing",
      onClick: openConfirm,
    },
  ];

  const confirming = confirm !== "closed";
  const showClock = busy || confirm === "removing";
  return (
    <Box
      ref={rowRef}
      data-entry-id={entry.id}
      data-flash={flash}
      onContextMenu={(e) => {
        e.preventDefault();
        setMenuAt({ x: e.clientX, y: e.clientY });
      }}
      sx={{
        bgcolor: "background.surface",
        boxShadow: "sm",
        borderRadius: "md",
        mb: 1,
        px: 1.5,
        py: 0.75,
        opacity: locked ? 0.65 : 1,
        "&:hover .row-edit-pencil": { opacity: 1 },
        position: "relative",
        overflow: "hidden",
      }}
    >
      <FlashBand flash={flash} serial={flashSerial} />
      <Box sx={{ display: "flex", alignItems: "center", gap: 1.5 }}>
        <Box sx={{ display: "flex", alignItems: "center", gap: 1, flex: 1, minWidth: 0 }}>
          {editing ? (
            <IssueEditor
              excludeIssueId={entry.issueId}
              running={move.isPending}
              onSave={saveMove}
              onClose={() => setEditing(false)}
            />
          ) : (
            <>
              <Chip
                size="sm"
                variant="outlined"
                color="neutral"
                title="Click to start timer · Shift+Click to open in browser"
                onClick={onKeyChip}
                sx={{ flexShrink: 0, fontWeight: 600 }}
              >
                {issue.issueKey}
              </Chip>
              <SyncStatusIcon
                syncState={entry.syncState ?? "synced"}
                pendingTitle="Saved locally — will sync to Jira"
              />
              <Typography level="body-sm" noWrap sx={{ minWidth: 0 }}>
                {issue.summary}
              </Typography>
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
              <IconButton
                className="row-edit-pencil"
                size="sm"
                variant="plain"
                aria-label="Edit entry"
                disabled={editDisabled}
                onClick={() => setEditing(true)}
                sx={{ opacity: 0, transition: "opacity 120ms", "--IconButton-size": "26px" }}
              >
                {move.isPending ? <BusyClock size={13} /> : <PencilIcon size={14} />}
              </IconButton>
            </>
          )}
        </Box>
        <Box
          onBlur={fields.onGroupBlur}
          sx={{ position: "relative", width: 382, height: 32, flexShrink: 0, display: "flex", alignItems: "center" }}
        >
          <Box
            aria-hidden={confirming}
            sx={{
              display: "flex",
              alignItems: "center",
              gap: 0.5,
              ...FADE(150, !confirming),
              visibility: confirming ? "hidden" : "visible",
            }}
          >
            <TimeFields
              texts={fields.texts}
              disabled={busy || locked}
              durationRef={durationRef}
              dateRef={dateAnchor}
              onType={fields.onType}
              onKeyDown={fields.onFieldKeyDown}
              onFieldFocus={onFieldFocus}
              onFieldBlur={onFieldBlur}
              onDateClick={() => !busy && !locked && setDateOpen((o) => !o)}
            />
            <Box sx={{ width: 32, height: 32, display: "grid", placeItems: "center", position: "relative" }}>
              <IconButton
                size="sm"
                variant="plain"
                color="neutral"
                aria-label="Delete entry"
                disabled={locked || busy || confirm === "removing"}
                onClick={openConfirm}
                sx={{ width: 32, height: 32, ...FADE(120, !showClock) }}
              >
                <TrashIcon size={16} />
              </IconButton>
              {showClock && !confirming && (
                <Box sx={{ position: "absolute", inset: 0, display: "grid", placeItems: "center" }}>
                  <BusyClock size={29} />
                </Box>
              )}
            </Box>
          </Box>
          {confirm === "open" && (
            <ConfirmLine>
              <Typography level="body-sm">Confirm removing this log</Typography>
              <LoadingButton size="sm" variant="solid" color="danger" onClick={confirmDelete}>
                Yes
              </LoadingButton>
              <LoadingButton size="sm" variant="plain" color="neutral" onClick={() => setConfirm("closed")}>
                No
              </LoadingButton>
            </ConfirmLine>
          )}
          {confirm === "removing" && (
            <ConfirmLine>
              <Typography level="body-sm">Removing…</Typography>
              <BusyClock size={29} />
            </ConfirmLine>
          )}
        </Box>
      </Box>
      {entry.comment && (
        <Typography level="body-xs" sx={{ color: "text.secondary", mt: 0.25 }}>
          {entry.comment}
        </Typography>
      )}
      <DatePopover
        open={dateOpen}
        value={fields.texts.date}
        anchorRef={dateAnchor}
        onClose={() => setDateOpen(false)}
        onChange={chooseDay}
      />
      {menuAt && <ContextMenu position={menuAt} items={menuItems} onClose={() => setMenuAt(null)} />}
    </Box>
  );
});
