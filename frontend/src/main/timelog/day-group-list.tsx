// A longer period's entries by day. Day groups far below the visible part render as boxes of
// their expected height until they come near it, so a year of worklogs shows at once; beyond
// the first screen's, the boxes themselves arrive a step of days at a time, each step a task of
// its own, with the space of those still to come kept below them.
import GlobalStyles from "@mui/joy/GlobalStyles";
import type { Theme } from "@mui/joy/styles";
import { memo, startTransition, useEffect, useMemo, useRef, useState } from "react";
import { entryId, formatDuration } from "../../shared/helpers";
import type { LogEntry } from "../../shared/types";
import { groupByDay, type DayGroup } from "./entries";
import { EntryList, type EntryListProps } from "./entry-list";
import { RowLook, textLevel } from "./rows/row-look";
import { ROW_ESTIMATE_PX } from "./windowed-rows";

const HEADING_PX = 28;
/** The space below each day. */
const DAY_GAP_PX = 20;
/** Days placed at once (at least), and in each later step. */
export const DAYS_PER_STEP = 40;

type Shared = Omit<EntryListProps, "entries">;

/**
 * How many of the first groups are drawn at once: those that start within a screen's worth of
 * rows (a window's height of expected rows), so that a day of one worklog and a day of thirty
 * count for what they hold. The rest wait until they come within a screen of the visible part.
 */
export function eagerGroups(groups: readonly DayGroup[], screenPx: number): number {
  const rows = Math.max(1, Math.ceil(screenPx / ROW_ESTIMATE_PX));
  let seen = 0;
  let count = 0;
  while (count < groups.length && seen < rows) seen += groups[count++].entries.length;
  return count;
}

/** `near` is told whether the element is already within the window, not only near it. */
type Watch = (el: Element, near: (showing: boolean) => void) => () => void;

/**
 * One observer for every boxed day: each is told once it comes within a screen of the visible
 * part. Without one (no layout), every day is near at once.
 */
function useNearWatch(): Watch | null {
  const [watch] = useState(() => {
    if (typeof IntersectionObserver === "undefined") return null;
    const waiting = new Map<Element, (showing: boolean) => void>();
    const io = new IntersectionObserver(
      (seen) => {
        for (const s of seen) {
          if (!s.isIntersecting) continue;
          const near = waiting.get(s.target);
          waiting.delete(s.target);
          io.unobserve(s.target);
          const box = s.boundingClientRect;
          near?.(box.top < window.innerHeight && box.bottom > 0);
        }
      },
      { rootMargin: "100% 0px" },
    );
    const add: Watch = (el, near) => {
      waiting.set(el, near);
      io.observe(el);
      return () => {
        waiting.delete(el);
        io.unobserve(el);
      };
    };
    return { add, stop: () => io.disconnect() };
  });
  useEffect(() => () => watch?.stop(), [watch]);
  return watch?.add ?? null;
}

/** A day's heading text in the theme's smallest body type: a year of them is drawn at once. */
const smallText = (theme: Theme) => ({ ...textLevel(theme, "body-xs"), display: "block", fontSize: "0.7rem" });

/**
 * The day groups' look, set once for all of them: a year's groups drawn as plain elements with
 * these classes cost a fraction of as many styled components.
 */
const dayStyles = (
  <GlobalStyles
    styles={(theme: Theme) => ({
      ".timelog-day": { marginBottom: DAY_GAP_PX },
      ".timelog-day-heading": {
        display: "flex",
        justifyContent: "space-between",
        alignItems: "baseline",
        marginBottom: theme.spacing(0.75),
      },
      ".timelog-day-title": {
        ...smallText(theme),
        textTransform: "uppercase",
        fontWeight: 700,
        letterSpacing: "0.06em",
        color: theme.vars.palette.text.secondary,
      },
      ".timelog-day-total": { ...smallText(theme), fontWeight: 600 },
    })}
  />
);

const DayGroupView = memo(function DayGroupView({
  group,
  eager,
  watch,
  ...rows
}: Shared & { group: DayGroup; eager: boolean; watch: Watch | null }) {
  const ref = useRef<HTMLDivElement>(null);
  const [shown, setShown] = useState(eager);
  useEffect(() => {
    if (shown) return;
    const el = ref.current;
    if (!el || !watch) return setShown(true);
    // A day that shows is drawn at once; one a screen before it shows, in a render that yields
    // to the page, so that scrolling past many days draws them without holding it.
    return watch(el, (showing) => (showing ? setShown(true) : startTransition(() => setShown(true))));
  }, [shown, watch]);
  // A selected entry's group must exist for its row to take focus.
  const visible = shown || rows.selectedId !== null;
  return (
    <div
      ref={ref}
      className="timelog-day"
      data-day-group={group.day}
      style={visible ? undefined : { minHeight: HEADING_PX + ROW_ESTIMATE_PX * group.entries.length }}
    >
      <div className="timelog-day-heading">
        <span className="timelog-day-title">{group.heading}</span>
        <span className="timelog-day-total">{formatDuration(group.totalSec)}</span>
      </div>
      {visible && <EntryList entries={group.entries} label={group.heading} {...rows} />}
    </div>
  );
});

/**
 * The day groups of `entries` (none for null), kept from one answer to the next for the days
 * whose entries did not change.
 */
export function useDayGroups(entries: LogEntry[] | null): DayGroup[] {
  const [kept, keep] = useState<{ entries: LogEntry[] | null; groups: DayGroup[] }>({ entries: null, groups: [] });
  if (kept.entries === entries) return kept.groups;
  const groups = entries ? groupByDay(entries, kept.groups) : [];
  keep({ entries, groups });
  return groups;
}

/**
 * How many of the groups are placed: at least the first screen's, the selected entry's and
 * DAYS_PER_STEP, then a step more in a task after each frame until all are. A group placed
 * once stays.
 */
function usePlacedCount(total: number, atLeast: number): number {
  const [placed, setPlaced] = useState(DAYS_PER_STEP);
  const now = Math.min(total, Math.max(placed, atLeast));
  useEffect(() => {
    if (now >= total) return;
    // Each step after the frame that shows the one before.
    let step: ReturnType<typeof setTimeout> | undefined;
    const frame = requestAnimationFrame(() => (step = setTimeout(() => setPlaced(now + DAYS_PER_STEP), 0)));
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(step);
    };
  }, [now, total]);
  return now;
}

/** The height the boxes of `groups` will take. */
const boxesHeight = (groups: readonly DayGroup[]) =>
  groups.reduce((h, g) => h + HEADING_PX + ROW_ESTIMATE_PX * g.entries.length + DAY_GAP_PX, 0);

/**
 * Only the group holding the selected entry hears of the selection and the click pulse, so that
 * selecting a row re-renders one group, not a year of them.
 */
export function DayGroupList({ groups, selectedId, clickPulse, ...rows }: Shared & { groups: DayGroup[] }) {
  const selectedIndex = useMemo(
    () => (selectedId === null ? -1 : groups.findIndex((g) => g.entries.some((e) => entryId(e) === selectedId))),
    [groups, selectedId],
  );
  const selectedDay = selectedIndex < 0 ? null : groups[selectedIndex].day;
  const watch = useNearWatch();
  // A group drawn once stays drawn: this counts for the groups that arrive.
  const eager = useMemo(() => eagerGroups(groups, window.innerHeight), [groups]);
  const placed = usePlacedCount(groups.length, Math.max(eager, selectedIndex + 1));
  const later = useMemo(() => boxesHeight(groups.slice(placed)), [groups, placed]);
  return (
    <RowLook>
      {dayStyles}
      {groups.slice(0, placed).map((g, i) => {
        const holds = g.day === selectedDay;
        return (
          <DayGroupView
            key={g.day}
            group={g}
            eager={i < eager}
            watch={watch}
            selectedId={holds ? selectedId : null}
            clickPulse={holds ? clickPulse : 0}
            {...rows}
          />
        );
      })}
      {later > 0 && <div aria-hidden data-later-days="" style={{ height: later }} />}
    </RowLook>
  );
}
