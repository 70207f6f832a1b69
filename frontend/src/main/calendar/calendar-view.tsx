// The calendar: a month of days or a year of months against the goal, free days and holidays,
// and a drawer with one day's entries and the gaps worth filling.
import Box from "@mui/joy/Box";
import CircularProgress from "@mui/joy/CircularProgress";
import GlobalStyles from "@mui/joy/GlobalStyles";
import { useQueryClient } from "@tanstack/react-query";
import { memo, useCallback, useEffect, useMemo, useRef, useState, type MouseEvent } from "react";
import { FREE_DAY_REFUSED_EVENT, type FreeDayRefusal } from "../../config/config-queue";
import { useHolidays } from "../../config/holidays";
import { useConfig } from "../../config/config-provider";
import type { WorkdayConfig } from "../../config/working-days";
import { useDailyGoalHours } from "../../hooks/use-daily-goal";
import { useTimerState, useWorklogEntries } from "../../hooks/queries";
import { useToday } from "../../hooks/use-today";
import { ContextMenu, type ContextMenuItem } from "../../shared/components/context-menu";
import { useToast } from "../../shared/components/toast";
import { triggerHaptic } from "../../api/haptics";
import type { FillGapRequest } from "../../shared/types";
import { ClockIcon } from "../components/icons";
import { CoffeeIcon } from "./calendar-icons";
import { CalendarChoices, CalendarTotal } from "./calendar-header";
import { CardSkeleton, DAY_CARD_CSS, MonthCard } from "./cards";
import {
  CARD_EXIT_MS,
  MONTH_CARD_HEIGHT,
  SWITCH_SETTLE_MS,
  entriesOfMonth,
  lastSelectableMonth,
  monthGoals,
  prefetchDay,
  totalsByMonth,
  yearRange,
  type CalendarViewState,
  type TransitionPhase,
} from "./calendar-model";
import { DayDetailsDrawer } from "./day-details-drawer";
import { DayGrid, WeekdayHeadings } from "./day-grid";

export interface CalendarViewProps {
  onDrawerOpenChange: (open: boolean) => void;
  onNavigateToTimelog: () => void;
  onFillGapChange: (request: FillGapRequest | null) => void;
}

const EASE = "cubic-bezier(0.16, 1, 0.3, 1)";

const prefersReducedMotion = () =>
  typeof window.matchMedia === "function" && window.matchMedia("(prefers-reduced-motion: reduce)").matches;

const sameView = (a: CalendarViewState, b: CalendarViewState) =>
  a.mode === b.mode && a.year === b.year && a.month === b.month;

/** A press that leaves the day drawer open: inside it, the fill-gap drawer, a list popup or a day card. */
function keepsDrawerOpen(target: EventTarget | null, drawer: HTMLElement | null): boolean {
  if (!(target instanceof Element)) return false;
  if (drawer?.contains(target)) return true;
  return !!target.closest(
    '[data-fill-gap-drawer], [role="listbox"], [role="option"], .MuiPopper-root, [data-day-card]',
  );
}

function useWidth(ref: React.RefObject<HTMLElement | null>): number {
  const [width, setWidth] = useState(0);
  useEffect(() => {
    const node = ref.current;
    if (!node || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(([entry]) => setWidth(entry.contentRect.width));
    observer.observe(node);
    return () => observer.disconnect();
  }, [ref]);
  return width;
}

export const CalendarView = memo(function CalendarView(props: CalendarViewProps) {
  const { onDrawerOpenChange, onNavigateToTimelog, onFillGapChange } = props;
  const todayText = useToday();
  const today = useMemo(() => new Date(`${todayText}T12:00:00`), [todayText]);
  const initial: CalendarViewState = { mode: "monthly", year: today.getFullYear(), month: today.getMonth() };
  const [requested, setRequested] = useState<CalendarViewState>(initial);
  const [displayed, setDisplayed] = useState<CalendarViewState>(initial);
  const displayedRef = useRef(displayed);
  const [phase, setPhase] = useState<TransitionPhase>("idle");
  // The month of the loaded year a switch goes to, its grid rendered ahead (hidden, a week per
  // task) while the cards before it leave.
  const [prepared, setPrepared] = useState<CalendarViewState | null>(null);
  const [selectedDay, setSelectedDay] = useState<string | null>(null);
  const [lastSelected, setLastSelected] = useState<string | null>(null);
  const [menu, setMenu] = useState<{ x: number; y: number; day: string } | null>(null);
  const [openingDay, setOpeningDay] = useState<string | null>(null);
  const drawerRef = useRef<HTMLDivElement>(null);
  const viewRef = useRef<HTMLDivElement>(null);
  const width = useWidth(viewRef);
  const client = useQueryClient();

  const goalHours = useDailyGoalHours();
  const dailyGoalSec = goalHours * 3600;
  const config = useConfig();
  const holidays = useHolidays(displayed.year, config.regionOverride);
  const freeDays = useMemo(() => new Set(config.freeDays), [config.freeDays]);
  const rule = useMemo<WorkdayConfig>(
    () => ({ weekdaysMask: config.goals.workingDays, freeDays, holidays: holidays.dates }),
    [config.goals.workingDays, freeDays, holidays.dates],
  );
  const goalsOfMonths = useMemo(
    () => monthGoals(displayed.year, dailyGoalSec, rule),
    [displayed.year, dailyGoalSec, rule],
  );

  // One year answer feeds the month grid, the year grid and the day drawer: a change of month
  // within the year asks the core for nothing.
  const range = useMemo(() => yearRange(displayed.year), [displayed.year]);
  const year = useWorklogEntries(range.startDate, range.endDate, range.start, range.end);
  const monthEntries = useMemo(
    () => entriesOfMonth(year.entries, displayed.year, displayed.month),
    [year.entries, displayed.year, displayed.month],
  );
  const monthTotals = useMemo(() => totalsByMonth(year.entries, displayed.year), [year.entries, displayed.year]);
  const loading = year.isLoading && !year.offlineUncached;

  const timer = useTimerState().data;
  const isTimerRunning = timer?.isRunning === true;
  const timerStartedAt = timer?.startedAt ?? null;

  const shownTotal =
    displayed.mode === "monthly"
      ? monthTotals[displayed.month]
      : monthTotals.reduce((sum, seconds) => sum + seconds, 0);

  // Selection, drawer and fill-gap request.
  const selectDay = useCallback((day: string | null) => {
    setSelectedDay(day);
    if (day) setLastSelected(day);
  }, []);
  useEffect(() => onDrawerOpenChange(selectedDay !== null), [selectedDay, onDrawerOpenChange]);
  const closeDrawer = useCallback(() => {
    selectDay(null);
    onFillGapChange(null);
  }, [selectDay, onFillGapChange]);

  useEffect(() => {
    if (selectedDay === null) return;
    const onPress = (event: PointerEvent) => {
      if (!keepsDrawerOpen(event.target, drawerRef.current)) selectDay(null);
    };
    document.addEventListener("pointerdown", onPress, true);
    return () => document.removeEventListener("pointerdown", onPress, true);
  }, [selectedDay, selectDay]);

  // A change of mode, year or month: the cards leave, the new ones arrive. A newer request
  // cancels the steps of the one before. The cards start to leave in the task after the choice's
  // own (the list closing, the new value shown), so that neither task holds both.
  const switchTimers = useRef<ReturnType<typeof setTimeout>[]>([]);
  useEffect(() => () => switchTimers.current.forEach(clearTimeout), []);
  const requestView = useCallback(
    (next: CalendarViewState) => {
      setRequested(next);
      switchTimers.current.forEach(clearTimeout);
      switchTimers.current = [];
      setMenu(null);
      closeDrawer();
      if (sameView(next, displayedRef.current) || prefersReducedMotion()) {
        setDisplayed(next);
        displayedRef.current = next;
        setPhase("idle");
        setPrepared(null);
        return;
      }
      const leave = () => {
        setPhase("exiting");
        // Only a month of the year shown has its entries at hand to render ahead.
        setPrepared(next.mode === "monthly" && next.year === displayedRef.current.year ? next : null);
        switchTimers.current.push(
          setTimeout(() => {
            displayedRef.current = next;
            setDisplayed(next);
            setPhase("entering");
            setPrepared(null);
          }, CARD_EXIT_MS),
          setTimeout(() => setPhase("idle"), SWITCH_SETTLE_MS),
        );
      };
      switchTimers.current.push(setTimeout(leave, 0));
    },
    [closeDrawer],
  );

  const openInTimeLog = useCallback(
    async (day: string, fromMenu: boolean) => {
      setOpeningDay(day);
      await prefetchDay(client, day).catch(() => {});
      window.dispatchEvent(new CustomEvent("timelog:open-day", { detail: day }));
      closeDrawer();
      onNavigateToTimelog();
      setOpeningDay(null);
      if (fromMenu) setMenu(null);
    },
    [client, closeDrawer, onNavigateToTimelog],
  );

  const toggleFreeDay = useCallback(
    (day: string) => {
      triggerHaptic("levelChange");
      if (config.isFreeDay(day)) config.removeFreeDay(day);
      else config.addFreeDay(day);
    },
    [config],
  );

  // A free-day change the backend refused has been taken back: say so.
  const { showToast } = useToast();
  useEffect(() => {
    const warn = (event: Event) => {
      const { day, op, message } = (event as CustomEvent<FreeDayRefusal>).detail;
      const shown = `${day.slice(8, 10)}/${day.slice(5, 7)}/${day.slice(0, 4)}`;
      showToast(`Couldn't mark ${shown} as a ${op === "add" ? "free" : "working"} day: ${message}`, "warning");
    };
    window.addEventListener(FREE_DAY_REFUSED_EVENT, warn);
    return () => window.removeEventListener(FREE_DAY_REFUSED_EVENT, warn);
  }, [showToast]);

  const onDayClick = useCallback(
    (day: string) => {
      triggerHaptic("alignment");
      selectDay(day);
    },
    [selectDay],
  );
  const onCardMenu = useCallback((day: string, event: MouseEvent) => {
    setMenu({ x: event.clientX, y: event.clientY, day });
  }, []);

  const menuItems = useMemo<ContextMenuItem[]>(() => {
    if (!menu) return [];
    const free = config.isFreeDay(menu.day);
    const opening = openingDay === menu.day;
    return [
      {
        label: free ? "Mark as working day" : "Mark as free day",
        icon: <CoffeeIcon size={15} />,
        onClick: () => toggleFreeDay(menu.day),
      },
      {
        label: opening ? "Opening…" : "Open in Time Log",
        icon: opening ? (
          <CircularProgress size="sm" sx={{ "--CircularProgress-size": "14px" }} />
        ) : (
          <ClockIcon size={15} />
        ),
        disabled: opening,
        closeOnClick: false,
        onClick: () => void openInTimeLog(menu.day, true),
      },
    ];
  }, [menu, config, openingDay, toggleFreeDay, openInTimeLog]);

  const scale = selectedDay !== null && width > 0 ? Math.max((width - 326) / width, 0.5) : 1;

  const dayGrids = displayed.mode === "monthly" ? [displayed] : [];
  if (prepared && prepared.year === displayed.year && !sameView(prepared, displayed)) dayGrids.push(prepared);

  const drawerDay = selectedDay ?? lastSelected;
  const drawerHoliday = drawerDay ? (holidays.nameFor(drawerDay) ?? null) : null;
  const openDrawerDay = useCallback(() => {
    if (drawerDay) void openInTimeLog(drawerDay, false);
  }, [drawerDay, openInTimeLog]);

  return (
    <Box ref={viewRef} data-view="calendar" sx={{ p: 2, position: "relative" }}>
      <GlobalStyles styles={DAY_CARD_CSS} />
      <Box sx={{ display: "flex", alignItems: "center", gap: 1.5, flexWrap: "wrap", mb: 2 }}>
        <CalendarChoices requested={requested} today={today} onRequest={requestView} />
        <CalendarTotal mode={displayed.mode} seconds={shownTotal} />
      </Box>

      {/* The scale follows the window's width: a style of the element, not a class for each width. */}
      <Box
        data-calendar-grid={displayed.mode}
        style={{ transform: `scale(${scale})` }}
        sx={{
          transformOrigin: "top left",
          transition: `transform 280ms ${EASE}`,
        }}
      >
        {displayed.mode === "monthly" && <WeekdayHeadings phase={phase} />}
        {/* One list, keyed by month: the grid rendered ahead is the one shown after the switch. */}
        {dayGrids.map((view) => {
          const shown = view === displayed;
          return (
            <DayGrid
              key={`${view.year}-${view.month}`}
              year={view.year}
              month={view.month}
              entries={year.entries}
              loading={loading}
              phase={shown ? phase : "idle"}
              hidden={!shown}
              dailyGoalSec={dailyGoalSec}
              today={todayText}
              selectedDay={shown ? selectedDay : null}
              isTimerRunning={isTimerRunning}
              timerStartedAt={timerStartedAt}
              freeDays={freeDays}
              holidays={holidays}
              onDayClick={onDayClick}
              onCardMenu={onCardMenu}
            />
          );
        })}
        {displayed.mode === "yearly" && (
          <Box data-phase={phase} sx={{ display: "grid", gridTemplateColumns: "repeat(4, 1fr)", gap: "6px" }}>
            {Array.from({ length: lastSelectableMonth(displayed.year, today) + 1 }, (_, m) =>
              loading ? (
                <CardSkeleton key={m} height={MONTH_CARD_HEIGHT} />
              ) : (
                <MonthCard
                  key={m}
                  monthIndex={m}
                  year={displayed.year}
                  loggedSeconds={monthTotals[m]}
                  monthGoalSec={goalsOfMonths[m]}
                  isTimerRunning={isTimerRunning}
                  timerStartedAt={timerStartedAt}
                  onContextMenu={onCardMenu}
                />
              ),
            )}
          </Box>
        )}
      </Box>

      <DayDetailsDrawer
        dateKey={drawerDay}
        open={selectedDay !== null}
        entries={monthEntries}
        dailyGoalSec={dailyGoalSec}
        holidayName={drawerHoliday}
        opening={drawerDay !== null && openingDay === drawerDay}
        onClose={closeDrawer}
        onNavigateToTimelog={openDrawerDay}
        onFillGap={onFillGapChange}
        drawerRef={drawerRef}
      />
      {menu && (
        <ContextMenu
          position={{ x: menu.x, y: menu.y }}
          items={menuItems}
          onClose={() => {
            if (openingDay !== menu.day) setMenu(null);
          }}
        />
      )}
    </Box>
  );
});

export default CalendarView;
