// The timer bar: the issue field, the start-time field, the running time and note toggle in the
// left box, Start/Stop/Discard in the right one, and the note row below.
import Autocomplete from "@mui/joy/Autocomplete";
import Box from "@mui/joy/Box";
import Button from "@mui/joy/Button";
import CircularProgress from "@mui/joy/CircularProgress";
import Divider from "@mui/joy/Divider";
import IconButton from "@mui/joy/IconButton";
import Input from "@mui/joy/Input";
import Tooltip from "@mui/joy/Tooltip";
import Typography from "@mui/joy/Typography";
import { lazy, Suspense, useEffect, useRef, useState } from "react";
import { isIssueClosed } from "../../shared/helpers";
import type { IssueRecord, TimerStateView } from "../../shared/types";
import type { ShellTimerActions } from "../shell/timer-actions";
import { DEFAULT_WIDGET_FORMAT, formatElapsed, runningSeconds, WIDGET_FORMAT_KEY } from "./clock";
import { LockIcon, PlayIcon, SpeechBubbleIcon, SquareIcon, TrashIcon } from "../components/icons";
import { renderTicketOption, type TicketOptionProps } from "../components/ticket-option";
import { isLiveSearchOption, ticketLabel, useTicketOptions } from "../components/use-ticket-options";
import { TrackerProvider, useTracker } from "./TrackerProvider";

// The palette's clock plays through the animation player, which loads with the first running timer.
const RunningTimerAnimation = lazy(() =>
  import("../../shared/components/RunningTimerAnimation").then((m) => ({ default: m.RunningTimerAnimation })),
);

const boxSx = { bgcolor: "background.surface", borderRadius: "12px", boxShadow: "sm", height: 46 } as const;

export interface TicketSelectProps {
  value: IssueRecord | null;
  onChange: (issue: IssueRecord | null) => void;
  disabled?: boolean;
  placeholder?: string;
}

export function TicketSelect({
  value,
  onChange,
  disabled = false,
  placeholder = "Start tracking…",
}: TicketSelectProps) {
  const [text, setText] = useState("");
  const [editing, setEditing] = useState(false);
  const { options, groupBy, favoriteKeys, toggleFavorite, liveSearch } = useTicketOptions(text);
  const preview = value && !editing;
  const startEditing = () => {
    if (disabled || !value) return;
    setEditing(true);
    setText("");
  };
  return (
    <Box sx={{ position: "relative", flex: 1, minWidth: 0 }} data-testid="ticket-select">
      <Autocomplete<IssueRecord, false, false, false>
        variant="plain"
        size="sm"
        value={value}
        inputValue={text}
        disabled={disabled}
        options={options}
        groupBy={groupBy}
        filterOptions={(o) => o}
        getOptionLabel={ticketLabel}
        getOptionDisabled={isLiveSearchOption}
        isOptionEqualToValue={(a, b) => a.issueKey === b.issueKey}
        noOptionsText={text.trim() ? "No matches" : "No assigned issues"}
        placeholder={value || text ? "" : placeholder}
        popupIcon={null}
        clearIcon={disabled ? null : undefined}
        onFocus={startEditing}
        onMouseDown={(e) => {
          if (!(e.target as HTMLElement).closest("button")) startEditing();
        }}
        onBlur={() => {
          setEditing(false);
          setText("");
        }}
        onInputChange={(_e, next, reason) => {
          if (reason === "input") setText(next);
        }}
        onChange={(_e, next) => {
          if (next && isLiveSearchOption(next)) {
            liveSearch.trigger();
            return;
          }
          setEditing(false);
          setText("");
          onChange(next);
        }}
        renderOption={(props, option) =>
          renderTicketOption(props as TicketOptionProps, option, { favoriteKeys, toggleFavorite, liveSearch })
        }
        slotProps={{
          input: {
            "aria-label": "Ticket",
            style: preview ? { color: "transparent", caretColor: "transparent" } : undefined,
          },
          listbox: {
            sx: { ml: "-12px", mt: "10px", minWidth: "calc(100% + 89px)", borderRadius: "md", boxShadow: "md" },
          },
        }}
        sx={{ "--Input-focusedThickness": "0px", bgcolor: "transparent" }}
      />
      {preview && (
        <Box
          aria-hidden
          sx={{
            position: "absolute",
            inset: 0,
            left: 8,
            right: disabled ? 8 : 40,
            display: "flex",
            alignItems: "center",
            pointerEvents: "none",
            overflow: "hidden",
            whiteSpace: "nowrap",
            textOverflow: "ellipsis",
            fontSize: 14,
            animation: "previewEnter 180ms ease both",
          }}
          data-testid="ticket-preview"
        >
          {isIssueClosed(value) && (
            <Box component="span" role="img" aria-label="Ticket is closed" sx={{ display: "inline-flex", mr: 0.5 }}>
              <LockIcon size={13} />
            </Box>
          )}
          <Box
            component="span"
            sx={{
              fontWeight: 650,
              color: isIssueClosed(value) ? "text.tertiary" : "text.secondary",
              textDecoration: isIssueClosed(value) ? "line-through" : "none",
            }}
          >
            {value.issueKey}
          </Box>
          <Box component="span" sx={{ overflow: "hidden", textOverflow: "ellipsis" }}>
            &nbsp;·&nbsp;{value.summary}
          </Box>
        </Box>
      )}
    </Box>
  );
}

function useDisplayFormat(): string {
  const read = () => localStorage.getItem(WIDGET_FORMAT_KEY) ?? DEFAULT_WIDGET_FORMAT;
  const [format, setFormat] = useState(read);
  useEffect(() => {
    const onStorage = (e: StorageEvent) => {
      if (e.key === WIDGET_FORMAT_KEY) setFormat(localStorage.getItem(WIDGET_FORMAT_KEY) ?? DEFAULT_WIDGET_FORMAT);
    };
    window.addEventListener("storage", onStorage);
    return () => window.removeEventListener("storage", onStorage);
  }, []);
  return format;
}

function RunningTime({ startedAtMs }: { startedAtMs: number | null }) {
  const format = useDisplayFormat();
  const [, setTick] = useState(0);
  useEffect(() => {
    const tick = setInterval(() => setTick((n) => n + 1), 1000);
    return () => clearInterval(tick);
  }, [startedAtMs]);
  // eslint-disable-next-line react-hooks/purity -- the running time is the clock's reading at each render
  const now = Date.now();
  return (
    <Typography
      data-testid="running-time"
      sx={{ fontSize: 13, fontWeight: 600, fontVariantNumeric: "tabular-nums", color: "primary.500" }}
    >
      {formatElapsed(runningSeconds(startedAtMs, now), format)}
    </Typography>
  );
}

export function TimerRow() {
  const t = useTracker();
  const ticketRunning = t.isRunning && !t.isTicketlessRunning;
  const hasNote = t.note.trim() !== "";
  const noteLabel = t.noteOpen ? "Hide note" : hasNote ? "Edit note" : "Add a note";
  return (
    <Box sx={{ ...boxSx, flex: 1, minWidth: 0, display: "flex", alignItems: "center", gap: 1, px: 1 }}>
      <TicketSelect
        value={t.selectedTicket}
        disabled={ticketRunning}
        placeholder={t.isTicketlessRunning ? "Assign a ticket…" : undefined}
        onChange={(issue) => {
          if (t.isTicketlessRunning && issue && t.handleAssignTicket) t.handleAssignTicket(issue);
          else if (!t.isRunning) t.setSelectedTicket(issue);
        }}
      />
      <Divider orientation="vertical" />
      <Tooltip title="Start time" placement="top">
        <Input
          size="sm"
          variant="plain"
          placeholder="HH:MM"
          value={t.startTimeInput}
          onChange={(e) => t.handleStartTimeChange(e.target.value)}
          onBlur={t.handleStartTimeBlur}
          slotProps={{ input: { "aria-label": "Start time", style: { textAlign: "center" } } }}
          sx={{ width: 76, fontVariantNumeric: "tabular-nums", bgcolor: "transparent" }}
        />
      </Tooltip>
      {t.isRunning && (
        <>
          <Divider orientation="vertical" />
          <RunningTime startedAtMs={t.startedAtMs} />
          <Suspense fallback={<Box sx={{ width: 22, height: 22, flexShrink: 0 }} />}>
            <RunningTimerAnimation />
          </Suspense>
          <Tooltip title={noteLabel} placement="top">
            <IconButton
              size="sm"
              aria-label={noteLabel}
              aria-pressed={t.noteOpen}
              variant={t.noteOpen ? "soft" : "plain"}
              color={t.noteOpen || hasNote ? "primary" : "neutral"}
              onClick={t.toggleNote}
              sx={{ width: 30, minWidth: 30, position: "relative" }}
            >
              <SpeechBubbleIcon size={16} />
              {hasNote && !t.noteOpen && (
                <Box
                  sx={{
                    position: "absolute",
                    top: 4,
                    right: 4,
                    width: 6,
                    height: 6,
                    borderRadius: "50%",
                    bgcolor: "primary.500",
                  }}
                />
              )}
            </IconButton>
          </Tooltip>
        </>
      )}
    </Box>
  );
}

function useShiftHeld(): boolean {
  const [held, setHeld] = useState(false);
  useEffect(() => {
    const down = (e: KeyboardEvent) => e.key === "Shift" && setHeld(true);
    const up = (e: KeyboardEvent) => e.key === "Shift" && setHeld(false);
    const blur = () => setHeld(false);
    window.addEventListener("keydown", down);
    window.addEventListener("keyup", up);
    window.addEventListener("blur", blur);
    return () => {
      window.removeEventListener("keydown", down);
      window.removeEventListener("keyup", up);
      window.removeEventListener("blur", blur);
    };
  }, []);
  return held;
}

export function StartStopButton() {
  const t = useTracker();
  const shift = useShiftHeld();
  const [hover, setHover] = useState(false);
  const closed = !t.isRunning && !!t.selectedTicket && isIssueClosed(t.selectedTicket);
  const sx = { width: 96, height: 46, borderRadius: "12px", gap: "6px" } as const;
  if (closed)
    return (
      <Tooltip title="This ticket is in final status" placement="top">
        <span>
          <Button data-testid="start-stop" disabled color="neutral" sx={sx} startDecorator={<LockIcon size={13} />}>
            Start
          </Button>
        </span>
      </Tooltip>
    );
  if (!t.isRunning && t.selectedTicket && t.isCheckingStatus)
    return (
      <Tooltip title="Checking ticket status…" placement="top">
        <span>
          <Button
            data-testid="start-stop"
            disabled
            color="neutral"
            sx={sx}
            startDecorator={<CircularProgress size="sm" />}
          >
            Checking
          </Button>
        </span>
      </Tooltip>
    );
  const discardMode = t.isRunning && hover && shift;
  const color = discardMode ? "warning" : t.isRunning ? "danger" : "primary";
  const text = discardMode ? "Discard" : t.isRunning ? "Stop" : "Start";
  const icon = discardMode ? <TrashIcon size={13} /> : t.isRunning ? <SquareIcon size={13} /> : <PlayIcon size={13} />;
  const tip = discardMode ? "Record will not be saved" : t.isRunning && hover ? "Hold ⇧ + click to discard" : "";
  return (
    <Tooltip title={tip} placement="top" open={tip !== "" ? true : undefined}>
      <Button
        data-testid="start-stop"
        variant="solid"
        color={color}
        sx={sx}
        disabled={t.isStopping}
        onMouseEnter={() => setHover(true)}
        onMouseLeave={() => setHover(false)}
        onClick={() => {
          if (t.isStopping) return;
          if (discardMode) t.handleDiscard();
          else if (t.isRunning) t.handleStop();
          else t.handleStart();
        }}
        startDecorator={t.isStopping ? undefined : icon}
      >
        {t.isStopping ? <CircularProgress size="sm" aria-label="Stopping" /> : text}
      </Button>
    </Tooltip>
  );
}

export function TimerNoteRow() {
  const t = useTracker();
  const input = useRef<HTMLInputElement | null>(null);
  const open = t.isRunning && t.noteOpen;
  useEffect(() => {
    if (!open) {
      if (input.current && document.activeElement === input.current) input.current.blur();
      return;
    }
    const focus = setTimeout(() => input.current?.focus(), 80);
    return () => clearTimeout(focus);
  }, [open]);
  return (
    <Box
      aria-hidden={!open}
      sx={{
        maxHeight: open ? 60 : 0,
        opacity: open ? 1 : 0,
        mt: open ? 1 : 0,
        overflow: "hidden",
        pointerEvents: open ? "auto" : "none",
        transition: "max-height 280ms cubic-bezier(0.16, 1, 0.3, 1), opacity 200ms",
      }}
    >
      <Input
        slotProps={{ input: { ref: input, maxLength: 1000, tabIndex: open ? 0 : -1, "aria-label": "Note" } }}
        startDecorator={<SpeechBubbleIcon size={16} />}
        placeholder="Add a note for this worklog…"
        value={t.note}
        onChange={(e) => t.setNote(e.target.value)}
        onFocus={t.onNoteFocus}
        onBlur={t.onNoteBlur}
        onKeyDown={(e) => {
          if (e.key === "Escape") {
            e.stopPropagation();
            t.toggleNote();
          }
        }}
        sx={{ height: 46, borderRadius: "12px", bgcolor: "background.surface" }}
      />
    </Box>
  );
}

/** The header of the main window's tracking views. */
export function TimerBar() {
  return (
    <Box data-testid="timer-bar">
      <Box sx={{ display: "flex", gap: 2, alignItems: "center" }}>
        <TimerRow />
        <StartStopButton />
      </Box>
      <TimerNoteRow />
    </Box>
  );
}

/** The bar over the core's timer state and the shell's actions and selection. */
export function ShellTimerBar({
  timer,
  actions,
  selection,
  onSelectionChange,
}: {
  timer: TimerStateView | undefined;
  actions: ShellTimerActions;
  selection: IssueRecord | null;
  onSelectionChange: (issue: IssueRecord | null) => void;
}) {
  return (
    <TrackerProvider
      isRunning={timer?.isRunning ?? false}
      runningIssueKey={timer?.issueKey}
      startedAt={timer?.startedAt}
      comment={timer?.comment ?? null}
      onStart={actions.start}
      onAssignTicket={actions.assign}
      onStop={actions.stop}
      onDiscard={actions.discard}
      selectedTicket={selection}
      onSelectedTicketChange={onSelectionChange}
    >
      <TimerBar />
    </TrackerProvider>
  );
}
