// The day timeline panel of a one-day Time Log: a card with a title and a live label, the canvas,
// and a hint about the Shift key. Every text in it, keys included, is rendered as text nodes.
import Box from "@mui/joy/Box";
import Typography from "@mui/joy/Typography";
import { memo, useCallback, useEffect, useMemo, useState, useSyncExternalStore, type CSSProperties } from "react";
import { useTimerState } from "../../../hooks/queries";
import { triggerHaptic } from "../../../api/haptics";
import { useToast } from "../../../shared/components/toast";
import { entryDurationSec, entryId, userErrorText } from "../../../shared/helpers";
import type { LogEntry } from "../../../shared/types";
import { CANVAS_HEIGHT, type FixItem, type TimelineEntry, type TypedEntry } from "./geometry";
import type { TimelineModel } from "./timeline-model";
import type { HapticPattern } from "./timeline-state";
import { TRACKING_LABEL } from "./timeline-text";
import { useTimelineCanvas } from "./use-timeline-canvas";

export type { FixItem, TypedEntry } from "./geometry";

/** A write the Time Log starts may answer with a promise; a rejection is shown to the user. */
type Write = void | Promise<unknown>;

export interface DayTimelineProps {
  /** "YYYY-MM-DD" */
  day: string;
  entries: LogEntry[];
  selectedEntryId: string | null;
  inserting: TypedEntry | null;
  onGapClick: (startMs: number, endMs: number) => void;
  onBlockSelect: (entryId: string) => void;
  onArrowClick: (entryId: string, newStartMs: number, newEndMs: number) => Write;
  onOverlapFix: (items: FixItem[]) => Write;
  /** Haptic feedback for snaps and drags; the core's by default. */
  onHaptic?: (pattern: HapticPattern) => void;
}

const ARROW_STYLE_ID = "tl-arrow-pulse-style";

function ensureArrowStyle(): void {
  if (document.getElementById(ARROW_STYLE_ID)) return;
  const style = document.createElement("style");
  style.id = ARROW_STYLE_ID;
  style.textContent =
    "@keyframes tl-arrow-pulse { 0%, 100% { transform: translateX(0); } 50% { transform: translateX(2px); } }";
  document.head.appendChild(style);
}

function ArrowIcon() {
  return (
    <svg
      width="10"
      height="10"
      viewBox="0 0 10 10"
      aria-hidden
      style={{ display: "inline-block", verticalAlign: "-1px", animation: "tl-arrow-pulse 1s ease-in-out infinite" }}
    >
      <path d="M1 5h7M5.5 2.5 8 5 5.5 7.5" fill="none" stroke="currentColor" strokeWidth="1.4" strokeLinecap="round" />
    </svg>
  );
}

const labelStyle: CSSProperties = {
  fontSize: "var(--joy-fontSize-xs)",
  color: "var(--joy-palette-text-secondary)",
  fontVariantNumeric: "tabular-nums",
  whiteSpace: "nowrap",
  overflow: "hidden",
  textOverflow: "ellipsis",
  minWidth: 0,
  transition: "opacity 120ms ease",
};
const keyStyle: CSSProperties = { color: "var(--joy-palette-secondary-plainColor)", fontWeight: 700 };

/** The header label; it alone re-renders while the pointer moves. */
function Label({ model }: { model: TimelineModel }) {
  const parts = useSyncExternalStore(model.subscribe, () => model.shownLabel);
  // The last non-empty label stays in place while it fades out.
  const [kept, setKept] = useState(parts);
  if (parts.length > 0 && parts !== kept) setKept(parts);
  const visible = parts.length > 0;
  return (
    <span data-testid="timeline-label" aria-live="polite" style={{ ...labelStyle, opacity: visible ? 1 : 0 }}>
      {(visible ? parts : kept).map((part, i) =>
        "arrow" in part ? (
          <ArrowIcon key={i} />
        ) : part.strong ? (
          <strong key={i} style={keyStyle}>
            {part.text}
          </strong>
        ) : (
          <span key={i}>{part.text}</span>
        ),
      )}
    </span>
  );
}

function Tooltip({ model }: { model: TimelineModel }) {
  const tooltip = useSyncExternalStore(model.subscribe, () => model.shownTooltip);
  if (!tooltip) return null;
  return (
    <Box
      role="tooltip"
      sx={{
        position: "absolute",
        bottom: `calc(100% - 2px)`,
        transform: "translateX(-50%)",
        zIndex: 10,
        pointerEvents: "none",
        bgcolor: "background.popup",
        color: "text.primary",
        border: "1px solid",
        borderColor: "divider",
        borderRadius: "sm",
        boxShadow: "md",
        px: 1,
        py: 0.5,
        fontSize: "11px",
        whiteSpace: "nowrap",
        fontVariantNumeric: "tabular-nums",
      }}
      style={{ left: tooltip.leftPx + tooltip.widthPx / 2 }}
    >
      <Box component="div" sx={{ fontWeight: 700 }}>
        {tooltip.title}
      </Box>
      {tooltip.lines.map((line, i) => (
        <Box component="div" key={i}>
          {line}
        </Box>
      ))}
    </Box>
  );
}

function toTimelineEntry(entry: LogEntry): TimelineEntry {
  const startMs = entry.started.getTime();
  return {
    entryId: entryId(entry),
    kind: entry.kind,
    label: entry.kind === "jira" ? entry.issue.issueKey : TRACKING_LABEL,
    startMs,
    endMs: startMs + entryDurationSec(entry) * 1000,
  };
}

export const DayTimeline = memo(function DayTimeline(props: DayTimelineProps) {
  const { day, entries, selectedEntryId, inserting, onGapClick, onBlockSelect, onArrowClick, onOverlapFix } = props;
  const onHaptic = props.onHaptic ?? triggerHaptic;
  const { showToast } = useToast();
  const { data: timerState } = useTimerState();
  const isRunning = !!timerState?.isRunning;
  const startedAt = timerState?.startedAt ?? null;
  const timer = useMemo(() => ({ isRunning, startedAt }), [isRunning, startedAt]);
  const blocks = useMemo(() => entries.map(toTimelineEntry), [entries]);

  useEffect(ensureArrowStyle, []);

  // A write the core refuses leaves the block where the stored entry is, and says why.
  const reportFailure = useCallback(
    (write: Write) => {
      if (write && typeof write.then === "function")
        write.then(undefined, (reason: unknown) => showToast(userErrorText(reason), "danger"));
    },
    [showToast],
  );

  const { containerRef, canvasRef, model } = useTimelineCanvas(
    { day, entries: blocks, selectedEntryId, inserting, timer },
    {
      onGapClick,
      onBlockSelect,
      onArrowClick: (id, s, e) => reportFailure(onArrowClick(id, s, e)),
      onOverlapFix: (items) => reportFailure(onOverlapFix(items)),
      cue: onHaptic,
    },
  );

  return (
    <Box
      data-testid="day-timeline"
      sx={{ bgcolor: "background.surface", boxShadow: "sm", borderRadius: "md", px: "12px", pt: 0.5, pb: 0.75 }}
    >
      <Box sx={{ height: 22, display: "flex", alignItems: "center", gap: 1, justifyContent: "space-between" }}>
        <Typography level="body-sm" sx={{ color: "text.secondary", fontWeight: 500, flexShrink: 0 }}>
          Day timeline
        </Typography>
        <Label model={model} />
      </Box>
      <Box ref={containerRef} sx={{ position: "relative", width: "100%", height: CANVAS_HEIGHT }}>
        <canvas
          ref={canvasRef}
          aria-label="Day timeline"
          style={{ display: "block", width: "100%", height: CANVAS_HEIGHT, touchAction: "none" }}
        />
        <Tooltip model={model} />
      </Box>
      <Box
        sx={{
          display: "flex",
          alignItems: "center",
          gap: 0.5,
          fontSize: "10px",
          // Full strength: the muted text colour at three quarters would not read on the card.
          color: "text.tertiary",
        }}
      >
        <span>Hold</span>
        <Box
          component="kbd"
          sx={{
            fontFamily: "inherit",
            fontSize: "9px",
            px: 0.5,
            border: "1px solid",
            borderColor: "divider",
            borderRadius: "4px",
            lineHeight: 1.4,
          }}
        >
          Shift
        </Box>
        <span>for more functions</span>
      </Box>
    </Box>
  );
});

export default DayTimeline;
