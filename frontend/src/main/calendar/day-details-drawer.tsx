// One day's entries and the gaps between them, in a drawer at the right edge of the window.
import { keyframes } from "@emotion/react";
import Box from "@mui/joy/Box";
import Button from "@mui/joy/Button";
import CircularProgress from "@mui/joy/CircularProgress";
import Divider from "@mui/joy/Divider";
import IconButton from "@mui/joy/IconButton";
import Tooltip from "@mui/joy/Tooltip";
import Typography from "@mui/joy/Typography";
import dayjs from "dayjs";
import { Fragment, memo, useEffect, useMemo, useState, type Ref } from "react";
import { createPortal } from "react-dom";
import { openJiraIssue } from "../../api/commands";
import { entryComment, entryDurationSec, stableEntryId } from "../../shared/helpers";
import type { LogEntry } from "../../shared/types";
import { CalendarIcon, ClockIcon } from "../components/icons";
import { AlertIcon, CloseIcon } from "./calendar-icons";
import { DRAWER_WIDTH, dayKey, formatCompactDuration, loggingGaps, type LoggingGap } from "./calendar-model";

/** The list appears this long after the drawer starts to open, and goes this long after it closes. */
export const LIST_DELAY_MS = 290;

const rowIn = keyframes`
  from { opacity: 0; transform: translateY(3px); }
  to { opacity: 1; transform: none; }
`;

export interface DayDetailsDrawerProps {
  dateKey: string | null;
  open: boolean;
  entries: readonly LogEntry[];
  dailyGoalSec: number;
  holidayName: string | null;
  opening: boolean;
  onClose: () => void;
  onNavigateToTimelog: () => void;
  onFillGap: (gap: LoggingGap) => void;
  drawerRef: Ref<HTMLDivElement>;
}

const clock = (ms: number) => dayjs(ms).format("HH:mm");

function GapMarker({ gap, onFillGap }: { gap: LoggingGap; onFillGap: (gap: LoggingGap) => void }) {
  return (
    <Box
      data-gap={`${gap.gapStartTime}-${gap.gapEndTime}`}
      sx={{ display: "flex", alignItems: "center", gap: 1, py: 0.75 }}
    >
      <Tooltip title="Maybe you forgot to log something?" size="sm">
        <IconButton
          size="sm"
          variant="soft"
          color="warning"
          aria-label="Maybe you forgot to log something?"
          onClick={() => onFillGap(gap)}
          sx={{ borderRadius: "50%", minWidth: 24, minHeight: 24 }}
        >
          <AlertIcon size={13} />
        </IconButton>
      </Tooltip>
      <Typography level="body-xs" sx={{ flex: 1, color: "warning.plainColor" }}>
        {gap.gapStartTime} → {gap.gapEndTime}
      </Typography>
      <Button size="sm" variant="plain" color="warning" onClick={() => onFillGap(gap)}>
        Fill gap
      </Button>
    </Box>
  );
}

function EntryRow({ entry, animate, index }: { entry: LogEntry; animate: boolean; index: number }) {
  const start = entry.started.getTime();
  const duration = entryDurationSec(entry);
  const comment = entryComment(entry);
  return (
    <Box
      data-drawer-row=""
      sx={{
        py: 1,
        animation: animate ? `${rowIn} 240ms cubic-bezier(0.16, 1, 0.3, 1) ${index * 28}ms both` : "none",
        "@media (prefers-reduced-motion: reduce)": { animation: "none" },
      }}
    >
      {entry.kind === "jira" ? (
        <Typography level="body-sm" noWrap>
          <Box
            component="button"
            type="button"
            onClick={() => void openJiraIssue(entry.issue.issueKey).catch(() => {})}
            sx={{
              all: "unset",
              cursor: "pointer",
              fontWeight: 700,
              color: "primary.plainColor",
              "&:hover": { textDecoration: "underline" },
              "&:focus-visible": { outline: "2px solid var(--joy-palette-focusVisible)" },
            }}
          >
            {entry.issue.issueKey}
          </Box>{" "}
          {entry.issue.summary}
        </Typography>
      ) : (
        <Typography level="body-sm" sx={{ fontStyle: "italic" }}>
          Draft — assign a ticket later
        </Typography>
      )}
      <Typography level="body-xs" sx={{ color: "text.secondary" }}>
        {clock(start)} → {clock(start + duration * 1000)} · {formatCompactDuration(duration)}
      </Typography>
      {comment && (
        <Typography level="body-xs" noWrap sx={{ fontStyle: "italic", color: "text.tertiary" }}>
          {comment}
        </Typography>
      )}
    </Box>
  );
}

/** Whether the list shows, LIST_DELAY_MS behind the drawer's own open state. */
function useDelayedOpen(open: boolean): boolean {
  const [shown, setShown] = useState(false);
  useEffect(() => {
    const timer = setTimeout(() => setShown(open), LIST_DELAY_MS);
    return () => clearTimeout(timer);
  }, [open]);
  return shown;
}

/** Renders again only for new properties: the calendar hands it stable ones. */
export const DayDetailsDrawer = memo(function DayDetailsDrawer({
  dateKey,
  open,
  entries,
  dailyGoalSec,
  holidayName,
  opening,
  onClose,
  onNavigateToTimelog,
  onFillGap,
  drawerRef,
}: DayDetailsDrawerProps) {
  const listShown = useDelayedOpen(open);
  // Rows animate in only when the list first shows after opening, not on a change of day.
  const [wasShown, setWasShown] = useState(listShown);
  const [animatedDay, setAnimatedDay] = useState<string | null>(null);
  if (wasShown !== listShown) {
    setWasShown(listShown);
    setAnimatedDay(listShown ? dateKey : null);
  }
  const animateRows = listShown && animatedDay === dateKey;

  const dayEntries = useMemo(
    () =>
      dateKey === null
        ? []
        : entries
            .filter((e) => dayKey(e.started) === dateKey)
            .sort((a, b) => a.started.getTime() - b.started.getTime()),
    [entries, dateKey],
  );
  const gaps = useMemo(
    () => (dateKey === null ? [] : loggingGaps(dateKey, dayEntries, dailyGoalSec)),
    [dateKey, dayEntries, dailyGoalSec],
  );
  const total = dayEntries.reduce((sum, e) => sum + entryDurationSec(e), 0);
  const day = dateKey ? dayjs(dateKey) : null;
  // Each gap is shown once, after the first row that ends where it begins.
  const placed = new Set<LoggingGap>();

  return createPortal(
    <Box
      ref={drawerRef}
      role="dialog"
      aria-label={day ? `Entries of ${day.format("D MMMM")}` : "Day details"}
      aria-hidden={!open}
      data-day-drawer=""
      sx={{
        position: "fixed",
        top: 36,
        right: open ? 8 : -(DRAWER_WIDTH + 20),
        width: DRAWER_WIDTH,
        height: "calc(100vh - 46px)",
        borderRadius: "20px",
        bgcolor: "background.surface",
        boxShadow: "lg",
        zIndex: 150,
        display: "flex",
        flexDirection: "column",
        pointerEvents: open ? "auto" : "none",
        visibility: open || listShown ? "visible" : "hidden",
        transition: "right 280ms cubic-bezier(0.16, 1, 0.3, 1)",
        overflow: "hidden",
      }}
    >
      <Box sx={{ display: "flex", alignItems: "center", gap: 1.5, p: 2, pb: 1.5 }}>
        <Box
          sx={{
            width: 40,
            height: 40,
            borderRadius: "md",
            display: "grid",
            placeItems: "center",
            bgcolor: "primary.solidBg",
            color: "primary.solidColor",
            flexShrink: 0,
          }}
        >
          <CalendarIcon size={20} />
        </Box>
        <Box sx={{ flex: 1, minWidth: 0 }}>
          <Typography level="title-md">{day?.format("D MMMM")}</Typography>
          <Typography level="body-xs" sx={{ color: "text.tertiary" }}>
            {day?.format("dddd")}
          </Typography>
          {holidayName && (
            <Typography level="body-xs" sx={{ color: "warning.plainColor", fontWeight: 600 }}>
              🎉 {holidayName}
            </Typography>
          )}
        </Box>
        <IconButton size="sm" variant="plain" aria-label="Close" onClick={onClose} sx={{ width: 32, height: 32 }}>
          <CloseIcon size={16} />
        </IconButton>
      </Box>
      <Typography level="body-xs" sx={{ px: 2, fontWeight: 600, letterSpacing: "0.04em", color: "text.secondary" }}>
        Issues tracked
      </Typography>
      <Box sx={{ flex: 1, overflowY: "auto", px: 2 }}>
        {listShown &&
          (dayEntries.length === 0 ? (
            <Typography level="body-sm" sx={{ color: "text.tertiary", py: 2 }}>
              No entries for this day
            </Typography>
          ) : (
            dayEntries.map((entry, i) => {
              const end = clock(entry.started.getTime() + entryDurationSec(entry) * 1000);
              const gap = gaps.find((g) => g.gapStartTime === end && !placed.has(g));
              if (gap) placed.add(gap);
              return (
                <Fragment key={stableEntryId(entry)}>
                  {i > 0 && <Divider />}
                  <EntryRow entry={entry} animate={animateRows} index={i} />
                  {gap && <GapMarker gap={gap} onFillGap={onFillGap} />}
                </Fragment>
              );
            })
          ))}
      </Box>
      <Box
        sx={{
          display: "flex",
          alignItems: "center",
          justifyContent: "space-between",
          gap: 1,
          p: 2,
          borderTop: "1px solid",
          borderColor: "divider",
        }}
      >
        <Box>
          <Typography level="title-md" data-day-total="">
            {formatCompactDuration(total)}
          </Typography>
          <Typography level="body-xs" sx={{ color: "text.tertiary" }}>
            Day total
          </Typography>
        </Box>
        <Button
          size="sm"
          variant="soft"
          disabled={opening}
          startDecorator={opening ? <CircularProgress size="sm" /> : <ClockIcon size={15} />}
          onClick={onNavigateToTimelog}
        >
          {opening ? "Loading…" : "Open in Time Log"}
        </Button>
      </Box>
    </Box>,
    document.body,
  );
});
