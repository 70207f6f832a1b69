// A month's grid of day cards, Monday first. Its cards depend on the month's data only: the
// switch's phase reaches them through the grid (its `data-phase`, and the cards' animations it
// plays), so the phases of a switch render the grid alone. A grid rendered ahead of its switch
// adds its cards a week per task, laid out but out of sight, so that showing it restyles and lays
// out none of them again.
import { keyframes } from "@emotion/react";
import Box from "@mui/joy/Box";
import Typography from "@mui/joy/Typography";
import { memo, useEffect, useLayoutEffect, useMemo, useRef, useState, type MouseEvent } from "react";
import type { DayText, LogEntry } from "../../shared/types";
import { CardSkeleton, DayCard, dayCardAnimations } from "./cards";
import {
  DAY_CARD_HEIGHT,
  WEEKDAY_HEADINGS,
  entriesOfMonth,
  monthGridCells,
  totalsByDay,
  type TransitionPhase,
} from "./calendar-model";

export interface DayGridProps {
  year: number;
  month: number;
  /** The loaded entries of the month's year (or more): the grid takes its month's. */
  entries: readonly LogEntry[];
  loading: boolean;
  phase: TransitionPhase;
  /** Rendered ahead of its switch, not shown yet: its cards come a week per task. */
  hidden: boolean;
  dailyGoalSec: number;
  today: DayText;
  selectedDay: DayText | null;
  isTimerRunning: boolean;
  timerStartedAt: number | null;
  freeDays: ReadonlySet<DayText>;
  holidays: { dates: ReadonlySet<DayText>; nameFor: (day: DayText) => string | undefined };
  onDayClick: (day: DayText) => void;
  onCardMenu: (day: DayText, event: MouseEvent) => void;
}

const gridSx = { display: "grid", gridTemplateColumns: "repeat(7, 1fr)", gap: "6px" } as const;
const spacerSx = { height: DAY_CARD_HEIGHT } as const;
// Out of sight below the grid shown, at its width: no height, its overflow clipped; out of reach
// of the pointer, the keyboard and screen readers (inert).
const aheadStyle = { height: 0, overflow: "hidden" } as const;
const CELLS_PER_STEP = 7;
const headingSx = { fontSize: 11, fontWeight: 600, letterSpacing: "0.08em", color: "text.tertiary" } as const;
const labelExit = keyframes`from { opacity: 1; } to { opacity: 0; }`;
const labelEnter = keyframes`from { opacity: 0; } to { opacity: 1; }`;

/** The weekday names above the grids, fading out and in with a switch. */
export const WeekdayHeadings = memo(function WeekdayHeadings({ phase }: { phase: TransitionPhase }) {
  const animation =
    phase === "exiting"
      ? `${labelExit} 220ms ease both`
      : phase === "entering"
        ? `${labelEnter} 260ms ease both`
        : "none";
  return (
    <Box
      sx={{
        ...gridSx,
        mb: 1,
        animation,
        "@media (prefers-reduced-motion: reduce)": { animation: "none" },
      }}
    >
      {WEEKDAY_HEADINGS.map((heading) => (
        <Typography key={heading} sx={headingSx}>
          {heading}
        </Typography>
      ))}
    </Box>
  );
});

export const DayGrid = memo(function DayGrid(props: DayGridProps) {
  const { year, month, entries, loading, selectedDay, holidays } = props;
  const cells = useMemo(() => monthGridCells(year, month), [year, month]);
  const dayTotals = useMemo(() => totalsByDay(entriesOfMonth(entries, year, month)), [entries, year, month]);
  // While hidden, the cells built so far; once shown, all of them (the rest at once).
  const [built, setBuilt] = useState(props.hidden ? 0 : cells.length);
  useEffect(() => {
    if (!props.hidden || built >= cells.length) return;
    const step = setTimeout(() => setBuilt((n) => n + CELLS_PER_STEP), 0);
    return () => clearTimeout(step);
  }, [props.hidden, built, cells.length]);
  const rendered = props.hidden ? cells.slice(0, built) : cells;
  const ref = useRef<HTMLDivElement>(null);
  // Built whole while hidden: its cards' entry made ahead, in a task of its own, paused at its start.
  const entryAhead = useRef<Animation[] | null>(null);
  useEffect(() => {
    const grid = ref.current;
    if (!props.hidden || built < cells.length || !grid) return;
    const step = setTimeout(() => (entryAhead.current = dayCardAnimations(grid, "entering")), 0);
    return () => clearTimeout(step);
  }, [props.hidden, built, cells.length]);
  useLayoutEffect(() => {
    const grid = ref.current;
    if (props.hidden || !grid || props.phase === "idle") return;
    const ahead = props.phase === "entering" && entryAhead.current?.length ? entryAhead.current : null;
    entryAhead.current = null;
    const runs = ahead ?? dayCardAnimations(grid, props.phase);
    runs.forEach((run) => run.play());
    return () => runs.forEach((run) => run.cancel());
  }, [props.hidden, props.phase]);
  return (
    // The grid ahead of its switch sits in a box of no height (the box stays once it shows): the
    // grid itself is laid out as it will be shown, so that showing it lays out none of its cards.
    <div
      aria-hidden={props.hidden || undefined}
      inert={props.hidden || undefined}
      style={props.hidden ? aheadStyle : undefined}
    >
      <Box ref={ref} data-phase={props.phase} sx={gridSx}>
        {rendered.map((day, i) =>
          day === null ? (
            <Box key={`spacer-${i}`} data-spacer="" sx={spacerSx} />
          ) : loading ? (
            <CardSkeleton key={day} height={DAY_CARD_HEIGHT} />
          ) : (
            <DayCard
              key={day}
              date={day}
              loggedSeconds={dayTotals.get(day) ?? 0}
              dailyGoalSec={props.dailyGoalSec}
              isFuture={day > props.today}
              isSelected={selectedDay === day}
              hasFocusedDay={selectedDay !== null}
              isTimerRunning={props.isTimerRunning}
              timerStartedAt={props.timerStartedAt}
              isFreeDay={props.freeDays.has(day)}
              isHoliday={holidays.dates.has(day)}
              holidayName={holidays.nameFor(day) ?? null}
              onClick={props.onDayClick}
              onContextMenu={props.onCardMenu}
            />
          ),
        )}
      </Box>
    </div>
  );
});
