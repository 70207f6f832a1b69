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
import { lazy, Suspense, useEffect, useRef, useState, type ReactNode } from "react";
import { useStoredValue } from "../../hooks/use-stored-value";
import { isIssueClosed } from "../../shared/helpers";
import type { IssueRecord, TimerStateView } from "../../shared/types";
import type { ShellTimerActions } from "./actions";
import { DEFAULT_WIDGET_FORMAT, formatElapsed, runningSeconds, WIDGET_FORMAT_KEY } from "./clock";
import { LockIcon, PlayIcon, SpeechBubbleIcon, SquareIcon, TrashIcon } from "../components/icons";
import { renderTicketOption, type TicketOptionProps } from "../components/ticket-option";
import { isLiveSearchOption, ticketLabel, useTicketOptions } from "../components/use-ticket-options";
import { TrackerProvider, useTracker } from "./tracker-provider";

/** Stop stands at the window's right edge: its tip keeps a margin from that edge. */
const TIP_IN_WINDOW = [{ name: "preventOverflow", options: { padding: 8 } }];

// The palette's clock plays through the animation player, which loads with the first running timer.
const RunningTimerAnimation = lazy(() =>
  import("../../shared/components/running-timer-animation").then((m) => ({ default: m.RunningTimerAnimation })),
);

const boxSx = { bgcolor: "background.surface", borderRadius: "12px", boxShadow: "sm", height: 46 } as const;

export interface TicketSelectProps {
  value: IssueRecord | null;
  onChange: (issue: IssueRecord | null) => void;
  disabled?: boolean;
  placeholder?: string;
}

const FADE_MS = 180;
// The open list reaches past the field: 12 px further left and 89 px wider, 10 px below it.
const LIST_SHIFT_PX = 12;
const LIST_EXTRA_PX = 89;
const LIST_GAP_PX = 10;
const WINDOW_MARGIN_PX = 8;

/** The list's width for a field of `fieldWidth`, never wider than the window allows. */
export function listWidth(fieldWidth: number, windowWidth: number): number {
  return Math.max(0, Math.min(fieldWidth + LIST_EXTRA_PX, windowWidth - 2 * WINDOW_MARGIN_PX));
}

const LIST_MODIFIERS = [
  { name: "offset", options: { offset: [-LIST_SHIFT_PX, LIST_GAP_PX] } },
  // Shifted back inside the window rather than past its edge, where the page would grow sideways.
  { name: "preventOverflow", options: { padding: WINDOW_MARGIN_PX, altAxis: false } },
];

/**
 * `value` while it is set, and its last value for `ms` after it is cleared, so that what leaves
 * can still be drawn while it fades out.
 */
function useLeaving<T>(value: T | null, ms: number): { shown: T | null; leaving: boolean } {
  const [last, setLast] = useState<T | null>(value);
  if (value !== null && value !== last) setLast(value);
  const leaving = value === null && last !== null;
  useEffect(() => {
    if (!leaving) return;
    const done = setTimeout(() => setLast(null), ms);
    return () => clearTimeout(done);
  }, [leaving, ms]);
  return { shown: value ?? last, leaving };
}

const overlaySx = {
  position: "absolute",
  top: 0,
  bottom: 0,
  left: 8,
  display: "flex",
  alignItems: "center",
  pointerEvents: "none",
  overflow: "hidden",
  whiteSpace: "nowrap",
  fontSize: 14,
} as const;

function TicketPreview({ issue, leaving, disabled }: { issue: IssueRecord; leaving: boolean; disabled: boolean }) {
  const closed = isIssueClosed(issue);
  return (
    <Box
      aria-hidden
      data-testid="ticket-preview"
      data-leaving={leaving || undefined}
      sx={{
        ...overlaySx,
        right: disabled ? 8 : 40,
        animation: `${leaving ? "previewLeave" : "previewEnter"} ${FADE_MS}ms ease both`,
      }}
    >
      {closed && (
        <Box component="span" role="img" aria-label="Ticket is closed" sx={{ display: "inline-flex", mr: 0.5 }}>
          <LockIcon size={13} />
        </Box>
      )}
      <Box
        component="span"
        sx={{
          fontWeight: 650,
          color: closed ? "text.tertiary" : "text.secondary",
          textDecoration: closed ? "line-through" : "none",
        }}
      >
        {issue.issueKey}
      </Box>
      <Box component="span" sx={{ overflow: "hidden", textOverflow: "ellipsis" }}>
        &nbsp;·&nbsp;{issue.summary}
      </Box>
    </Box>
  );
}

export function TicketSelect({
  value,
  onChange,
  disabled = false,
  placeholder = "Start tracking…",
}: TicketSelectProps) {
  const [text, setText] = useState("");
  const [editing, setEditing] = useState(false);
  const [fieldWidth, setFieldWidth] = useState(0);
  const fieldRef = useRef<HTMLDivElement | null>(null);
  const { options, groupBy, favoriteKeys, toggleFavorite, liveSearch } = useTicketOptions(text);
  const preview = useLeaving(value && !editing ? value : null, FADE_MS);
  const drawnPlaceholder = useLeaving(!value && !text && !preview.shown ? placeholder : null, FADE_MS);
  const startEditing = () => {
    if (disabled || !value) return;
    setEditing(true);
    setText("");
  };
  const measure = () => setFieldWidth(fieldRef.current?.getBoundingClientRect().width ?? 0);
  useEffect(() => {
    window.addEventListener("resize", measure);
    return () => window.removeEventListener("resize", measure);
  }, []);
  return (
    <Box ref={fieldRef} sx={{ position: "relative", flex: 1, minWidth: 0 }} data-testid="ticket-select">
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
        // The placeholder is drawn over the field, where it can fade in and out.
        placeholder=""
        forcePopupIcon={false}
        clearIcon={disabled ? null : undefined}
        onOpen={measure}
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
          // The theme draws a headline control without the field background, as the bar wants it.
          root: { "data-headline-control": "true" },
          input: {
            "aria-label": "Ticket",
            // Only a preview at rest hides the text: one that is leaving already gives way to typing.
            style: preview.shown && !preview.leaving ? { color: "transparent", caretColor: "transparent" } : undefined,
          },
          // The listbox slot is a popper: these modifiers place it against the field.
          listbox: {
            // From the field's left edge: the list's default is centred under it.
            placement: "bottom-start",
            modifiers: LIST_MODIFIERS,
            style: fieldWidth > 0 ? { width: listWidth(fieldWidth, window.innerWidth) } : undefined,
            sx: { borderRadius: "md", boxShadow: "md", boxSizing: "border-box" },
          },
        }}
      />
      {preview.shown && <TicketPreview issue={preview.shown} leaving={preview.leaving} disabled={disabled} />}
      {drawnPlaceholder.shown && (
        <Box
          aria-hidden
          data-testid="ticket-placeholder"
          sx={{
            ...overlaySx,
            right: 8,
            color: "text.tertiary",
            animation: `${drawnPlaceholder.leaving ? "placeholderLeave" : "placeholderEnter"} ${FADE_MS}ms ease both`,
          }}
        >
          {drawnPlaceholder.shown}
        </Box>
      )}
    </Box>
  );
}

function RunningTime({ startedAtMs }: { startedAtMs: number | null }) {
  const format = useStoredValue(WIDGET_FORMAT_KEY) ?? DEFAULT_WIDGET_FORMAT;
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
      sx={{ fontSize: 13, fontWeight: 600, fontVariantNumeric: "tabular-nums", color: "primary.plainColor" }}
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
      <Tooltip title="Start time" placement="top" describeChild>
        <Input
          data-headline-control="true"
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
          <Tooltip title={noteLabel} placement="top" describeChild>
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
                  data-testid="note-dot"
                  sx={{
                    animation: "noteDotIn 180ms ease both",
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

type ButtonMode = "start" | "stop" | "discard";

const MODES: { mode: ButtonMode; label: string; icon: ReactNode; fadeMs: number }[] = [
  { mode: "start", label: "Start", icon: <PlayIcon size={13} />, fadeMs: 180 },
  { mode: "stop", label: "Stop", icon: <SquareIcon size={13} />, fadeMs: 120 },
  { mode: "discard", label: "Discard", icon: <TrashIcon size={13} />, fadeMs: 120 },
];

/** One stacked layer per mode: the current one shows, the others fade out sliding 6 px away. */
function CrossFade({ mode, part }: { mode: ButtonMode; part: "icon" | "label" }) {
  const current = MODES.findIndex((m) => m.mode === mode);
  return (
    <Box
      component="span"
      sx={{
        position: "relative",
        display: "inline-block",
        height: 16,
        width: part === "icon" ? 13 : mode === "discard" ? 46 : 32,
        transition: "width 120ms ease",
      }}
    >
      {MODES.map((m, i) => (
        <Box
          key={m.mode}
          component="span"
          aria-hidden={i !== current || part === "icon"}
          sx={{
            position: "absolute",
            inset: 0,
            display: "flex",
            alignItems: "center",
            justifyContent: part === "icon" ? "center" : "flex-start",
            whiteSpace: "nowrap",
            opacity: i === current ? 1 : 0,
            transform: part === "label" && i !== current ? `translateY(${i < current ? -6 : 6}px)` : "none",
            transition: `opacity ${m.fadeMs}ms ease, transform ${m.fadeMs}ms ease`,
          }}
        >
          {part === "icon" ? m.icon : m.label}
        </Box>
      ))}
    </Box>
  );
}

/** A 13 px ring turning once every 0.7 s. */
function StoppingRing() {
  return (
    <Box
      component="span"
      role="img"
      aria-label="Stopping"
      sx={{
        width: 13,
        height: 13,
        boxSizing: "border-box",
        borderRadius: "50%",
        border: "2px solid currentColor",
        borderTopColor: "transparent",
        animation: "trackerSpinner 0.7s linear infinite",
      }}
    />
  );
}

// White text on the palettes' danger colour measures 4.26:1; the deeper shade reaches 4.5:1.
const STOP_SX = {
  bgcolor: "var(--joy-palette-danger-solidHoverBg)",
  "&:hover": { bgcolor: "var(--joy-palette-danger-solidActiveBg)" },
};

export function StartStopButton() {
  const t = useTracker();
  const shift = useShiftHeld();
  const [hover, setHover] = useState(false);
  const closed = !t.isRunning && !!t.selectedTicket && isIssueClosed(t.selectedTicket);
  const sx = { width: 96, height: 46, borderRadius: "12px", gap: "6px" } as const;
  if (closed)
    return (
      <Tooltip title="This ticket is in final status" placement="top" describeChild>
        <span>
          <Button data-testid="start-stop" disabled color="neutral" sx={sx} startDecorator={<LockIcon size={13} />}>
            Start
          </Button>
        </span>
      </Tooltip>
    );
  // The check keeps the button itself, so that a press (or a key held on it) while it runs
  // is kept: the timer starts when the check ends.
  const checking = !t.isRunning && !!t.selectedTicket && t.isCheckingStatus;
  const discardMode = t.isRunning && hover && shift;
  const mode: ButtonMode = discardMode ? "discard" : t.isRunning ? "stop" : "start";
  const color = checking ? "neutral" : discardMode ? "warning" : t.isRunning ? "danger" : "primary";
  const tip = discardMode
    ? "Record will not be saved"
    : t.isRunning && hover
      ? "Hold ⇧ + click to discard"
      : checking && hover
        ? "Checking ticket status…"
        : "";
  return (
    // Above the button, so that the running time beside it stays in sight while the pointer is on Stop.
    <Tooltip title={tip} placement="top" modifiers={TIP_IN_WINDOW} describeChild open={tip !== "" ? true : undefined}>
      <Button
        data-testid="start-stop"
        variant="solid"
        color={color}
        sx={{ ...sx, ...(mode === "stop" ? STOP_SX : {}) }}
        disabled={t.isStopping}
        aria-busy={checking || undefined}
        startDecorator={checking ? <CircularProgress size="sm" /> : undefined}
        onMouseEnter={() => setHover(true)}
        onMouseLeave={() => setHover(false)}
        onClick={() => {
          if (t.isStopping) return;
          if (discardMode) t.handleDiscard();
          else if (t.isRunning) t.handleStop();
          else t.handleStart();
        }}
      >
        {t.isStopping ? (
          <StoppingRing />
        ) : checking ? (
          "Checking"
        ) : (
          <>
            <CrossFade mode={mode} part="icon" />
            <CrossFade mode={mode} part="label" />
          </>
        )}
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
