// Pieces both worklog rows are built from: the time fields, the sync status icon, the issue
// editor and the flash that sweeps across a row after a write.
import Box from "@mui/joy/Box";
import IconButton from "@mui/joy/IconButton";
import Tooltip from "@mui/joy/Tooltip";
import { keyframes } from "@emotion/react";
import { memo, useState, type FocusEvent, type KeyboardEvent, type ReactNode, type Ref } from "react";
import { CloudIcon, CloudOffIcon } from "../../components/icons";
import { TicketPicker } from "../../components/ticket-picker";
import { LoadingButton } from "../../../shared/components/loading-button";
import type { IssueRecord } from "../../../shared/types";
import { formatDayText } from "../range";
import { endIsNextDay, type FieldTexts } from "./fields";
import { InfoIcon } from "./row-icons";

export type Flash = "none" | "success" | "error";
export const FLASH_MS = 1400;

const sweep = keyframes`
  from { background-position: 100% 0; }
  to { background-position: -100% 0; }
`;

/** The soft band that crosses a row after a write: primary for success, orange for an error. */
export function FlashBand({ flash, serial }: { flash: Flash; serial: number }) {
  if (flash === "none") return null;
  const colour =
    flash === "success" ? "rgba(var(--joy-palette-primary-mainChannel) / 0.18)" : "rgba(249, 115, 22, 0.22)";
  return (
    <Box
      key={serial}
      aria-hidden
      sx={{
        position: "absolute",
        inset: 0,
        pointerEvents: "none",
        backgroundImage: `linear-gradient(90deg, transparent 0%, ${colour} 50%, transparent 100%)`,
        backgroundSize: "200% 100%",
        backgroundRepeat: "no-repeat",
        animation: `${sweep} 1300ms ease-out forwards`,
      }}
    />
  );
}

export function SyncStatusIcon({ syncState, pendingTitle }: { syncState: string; pendingTitle: string }) {
  if (syncState === "synced") return null;
  const failed = syncState === "failed";
  const title = failed ? "Sync failed — will retry when online" : pendingTitle;
  return (
    <span className="timelog-sync-icon" data-failed={failed || undefined} title={title} aria-label={title} role="img">
      {failed ? <CloudOffIcon size={12} /> : <CloudIcon size={12} />}
    </span>
  );
}

export interface TimeFieldsProps {
  texts: FieldTexts;
  disabled: boolean;
  durationRef?: Ref<HTMLInputElement>;
  dateRef?: Ref<HTMLInputElement>;
  onType: (field: "start" | "end" | "duration", text: string) => void;
  onKeyDown: (e: KeyboardEvent<HTMLInputElement>) => void;
  onFieldFocus: () => void;
  onFieldBlur: (e: FocusEvent<HTMLInputElement>) => void;
  onDateClick: () => void;
}

/** The date, start, end and duration fields of a row. */
export const TimeFields = memo(function TimeFields({ durationRef, dateRef, ...p }: TimeFieldsProps) {
  const nextDay = endIsNextDay(p.texts.start, p.texts.end);
  const typed = (field: "start" | "end" | "duration", label: string, ref?: Ref<HTMLInputElement>) => (
    <input
      ref={ref}
      className={`timelog-field timelog-field-${field === "duration" ? "duration" : "time"}`}
      value={p.texts[field]}
      disabled={p.disabled}
      aria-label={label}
      inputMode={field === "duration" ? undefined : "numeric"}
      onChange={(e) => p.onType(field, e.target.value)}
      onKeyDown={p.onKeyDown}
      onFocus={p.onFieldFocus}
      onBlur={p.onFieldBlur}
    />
  );
  return (
    <>
      <input
        ref={dateRef}
        className="timelog-field timelog-field-date"
        value={formatDayText(new Date(`${p.texts.date}T00:00:00`))}
        disabled={p.disabled}
        readOnly
        aria-label="Date"
        onClick={p.onDateClick}
      />
      {typed("start", "Start time")}
      <span className="timelog-field-dash" aria-hidden>
        –
      </span>
      {/* One wrapper either way: the field the user types in stays the same element as the mark comes and goes. */}
      <span className="timelog-field-marked" data-marked={nextDay || undefined}>
        {typed("end", "End time")}
        {nextDay && <NextDayMark />}
      </span>
      {typed("duration", "Duration", durationRef)}
    </>
  );
});

/** The mark inside the end field while the end falls on the next day; its tooltip comes on hover. */
function NextDayMark() {
  const [hovered, setHovered] = useState(false);
  const icon = <InfoIcon size={12} />;
  return (
    <span
      className="timelog-field-mark"
      role="img"
      aria-label="End time is on the next day"
      onMouseEnter={() => setHovered(true)}
      onMouseLeave={() => setHovered(false)}
    >
      {hovered ? (
        <Tooltip open title="End time is on the next day" size="sm">
          <span className="timelog-field-mark-icon">{icon}</span>
        </Tooltip>
      ) : (
        icon
      )}
    </span>
  );
}

/** The pencil that opens a row's issue editor, shown while the row is hovered. */
export function EditPencil({
  disabled,
  onClick,
  children,
}: {
  disabled: boolean;
  onClick: () => void;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      className="timelog-icon-button row-edit-pencil"
      aria-label="Edit entry"
      disabled={disabled}
      onClick={onClick}
    >
      {children}
    </button>
  );
}

/** The issue picker that takes a row's key and summary's place while its issue is changed. */
export function IssueEditor({
  excludeIssueId,
  running,
  onSave,
  onClose,
}: {
  excludeIssueId: string | null;
  running: boolean;
  onSave: (issue: IssueRecord) => void;
  onClose: () => void;
}) {
  const [chosen, setChosen] = useState<IssueRecord | null>(null);
  const canSave = chosen !== null && chosen.issueId !== excludeIssueId && !running;
  return (
    <Box sx={{ display: "flex", alignItems: "center", gap: 1, flex: 1, minWidth: 0 }}>
      <Box sx={{ flex: 1, minWidth: 0 }}>
        <TicketPicker value={chosen} onChange={setChosen} inline autoFocus />
      </Box>
      <LoadingButton
        size="sm"
        variant="solid"
        color="primary"
        loading={running}
        disabled={!canSave}
        onClick={() => chosen && onSave(chosen)}
      >
        Save
      </LoadingButton>
      <IconButton size="sm" variant="plain" aria-label="Close" disabled={running} onClick={onClose}>
        ✕
      </IconButton>
    </Box>
  );
}
