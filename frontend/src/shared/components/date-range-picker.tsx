import dayjs, { type Dayjs } from "dayjs";
import { useRef, useState, type RefObject } from "react";
import { createPortal } from "react-dom";
import { useAnchoredPlace, useDismiss } from "./anchored-popup";
import { MonthHeader, popupSurfaceStyle } from "./date-popover";
import { formatDay, monthGridDays, monthTitle, parseDay, WEEKDAY_HEADERS } from "./month-grid";

export { WEEKDAY_HEADERS };

export interface DateRangePickerProps {
  /** "YYYY-MM-DD"; an empty or invalid text means none. */
  start: string;
  end: string;
  anchorRef: RefObject<HTMLElement | null>;
  open: boolean;
  onClose: () => void;
  /** Both "YYYY-MM-DD", the start never after the end. */
  onChange: (start: string, end: string) => void;
}

type Phase = "start" | "end" | null;

interface Choice {
  phase: Phase;
  start: Dayjs | null;
  end: Dayjs | null;
}

const fromProps = (start: string, end: string, phase: Phase): Choice => ({
  phase,
  start: parseDay(start),
  end: parseDay(end),
});

const monthFor = (start: string, current?: Dayjs) =>
  parseDay(start)?.startOf("month") ?? current ?? dayjs().startOf("month");

/**
 * Two side-by-side months for choosing a custom range in two clicks; the range is reported
 * only on the second click.
 */
export function DateRangePicker({ start, end, anchorRef, open, onClose, onChange }: DateRangePickerProps) {
  const popupRef = useRef<HTMLDivElement>(null);
  const [leftMonth, setLeftMonth] = useState(() => monthFor(start));
  const [choice, setChoice] = useState<Choice>(() => fromProps(start, end, open ? "start" : null));
  const [pointer, setPointer] = useState<Dayjs | null>(null);

  // New props, or an opening, start the choice again from the props.
  const [seen, setSeen] = useState({ start, end, open });
  if (seen.start !== start || seen.end !== end || seen.open !== open) {
    const opening = open && !seen.open;
    setSeen({ start, end, open });
    if (seen.start !== start || seen.end !== end || opening) {
      setChoice(fromProps(start, end, open ? (opening ? "start" : choice.phase) : null));
      setLeftMonth(monthFor(start, opening ? undefined : leftMonth));
    }
    if (!open) setChoice((c) => ({ ...c, phase: null }));
  }

  const place = useAnchoredPlace(open, popupRef, anchorRef, true);
  useDismiss(open, popupRef, anchorRef, onClose);

  if (!open) return null;

  const choose = (d: Dayjs) => {
    if (choice.phase !== "end" || !choice.start) {
      setChoice({ phase: "end", start: d, end: null });
      return;
    }
    const [earlier, later] = d.isBefore(choice.start, "day") ? [d, choice.start] : [choice.start, d];
    setChoice({ phase: null, start: choice.start, end: later });
    onChange(formatDay(earlier), formatDay(later));
    onClose();
  };

  const hovered = choice.phase === "end" ? pointer : null;
  const rightMonth = leftMonth.add(1, "month");

  return createPortal(
    <div
      ref={popupRef}
      role="dialog"
      aria-label="Choose a date range"
      onMouseDown={(e) => e.stopPropagation()}
      style={{ ...popupSurfaceStyle, top: place.top, left: place.left, padding: 16 }}
    >
      <MonthHeader gap={10} onStep={(months) => setLeftMonth(leftMonth.add(months, "month"))}>
        <div style={{ display: "flex", flex: 1, justifyContent: "space-evenly" }}>
          {[leftMonth, rightMonth].map((m) => (
            <span key={m.valueOf()} style={{ fontSize: 12, fontWeight: 700, textAlign: "center", minWidth: 96 }}>
              {monthTitle(m)}
            </span>
          ))}
        </div>
      </MonthHeader>
      <div style={{ display: "flex", gap: 24 }}>
        <RangeMonthGrid month={leftMonth} choice={choice} pointer={hovered} onPointer={setPointer} onChoose={choose} />
        <div aria-hidden style={{ width: 1, alignSelf: "stretch", background: "var(--joy-palette-divider)" }} />
        <RangeMonthGrid month={rightMonth} choice={choice} pointer={hovered} onPointer={setPointer} onChoose={choose} />
      </div>
      {choice.phase && (
        <div style={{ marginTop: 12, fontSize: 11, textAlign: "center", color: "var(--joy-palette-text-tertiary)" }}>
          {choice.phase === "start" ? "Select start date" : "Select end date"}
        </div>
      )}
    </div>,
    document.body,
  );
}

interface GridProps {
  month: Dayjs;
  choice: Choice;
  /** The day under the pointer, only while the end is being chosen. */
  pointer: Dayjs | null;
  onPointer: (day: Dayjs | null) => void;
  onChoose: (day: Dayjs) => void;
}

/** How one day cell of a range grid is drawn. */
export function rangeCellLook(d: Dayjs, month: Dayjs, today: Dayjs, choice: Choice, pointer: Dayjs | null) {
  const { start: s, end: e } = choice;
  const rangeEnd = s && !e && pointer ? pointer : e;
  const lower = s && rangeEnd ? (rangeEnd.isBefore(s, "day") ? rangeEnd : s) : s;
  const upper = s && rangeEnd ? (rangeEnd.isBefore(s, "day") ? s : rangeEnd) : null;
  const inRange = lower !== null && upper !== null && d.isAfter(lower, "day") && d.isBefore(upper, "day");
  const isStart = s !== null && d.isSame(s, "day");
  const isEnd = e !== null && d.isSame(e, "day");
  const edge = isStart || isEnd;
  const hoverEnd = !e && s !== null && pointer !== null && d.isSame(pointer, "day") && pointer.isAfter(s, "day");
  const isToday = d.isSame(today, "day");
  // The band runs from the lower bound's centre to the upper bound's centre.
  const band: "full" | "right" | "left" | null =
    lower === null || upper === null || !(inRange || edge || hoverEnd) || lower.isSame(upper, "day")
      ? null
      : d.isSame(lower, "day")
        ? "right"
        : d.isSame(upper, "day")
          ? "left"
          : "full";
  return { inRange, edge, hoverEnd, isToday, outside: !d.isSame(month, "month"), band };
}

function RangeMonthGrid({ month, choice, pointer, onPointer, onChoose }: GridProps) {
  const today = dayjs();
  return (
    <div
      role="group"
      aria-label={monthTitle(month)}
      style={{ minWidth: 224, display: "grid", gridTemplateColumns: "repeat(7, 1fr)", rowGap: 2 }}
    >
      {WEEKDAY_HEADERS.map((w) => (
        <span
          key={w}
          aria-hidden
          style={{
            fontSize: 10,
            fontWeight: 700,
            textAlign: "center",
            color: "var(--joy-palette-text-tertiary)",
            paddingBottom: 4,
          }}
        >
          {w}
        </span>
      ))}
      {monthGridDays(month).map((d) => (
        <RangeDay
          key={d.valueOf()}
          day={d}
          look={rangeCellLook(d, month, today, choice, pointer)}
          hovered={pointer !== null && d.isSame(pointer, "day")}
          onPointer={onPointer}
          onChoose={onChoose}
        />
      ))}
    </div>
  );
}

const BAND_INSET: Record<"full" | "right" | "left", { left: string; right: string }> = {
  full: { left: "0", right: "0" },
  right: { left: "50%", right: "0" },
  left: { left: "0", right: "50%" },
};

function RangeDay({
  day,
  look,
  hovered,
  onPointer,
  onChoose,
}: {
  day: Dayjs;
  look: ReturnType<typeof rangeCellLook>;
  hovered: boolean;
  onPointer: (day: Dayjs | null) => void;
  onChoose: (day: Dayjs) => void;
}) {
  const [over, setOver] = useState(false);
  const hot = hovered || over;
  const circle = look.edge
    ? hot
      ? "var(--joy-palette-primary-softHoverBg)"
      : "var(--joy-palette-primary-softBg)"
    : hot && !look.isToday
      ? "var(--joy-palette-neutral-softBg)"
      : "transparent";
  return (
    <button
      type="button"
      aria-label={day.format("D MMMM YYYY")}
      aria-pressed={look.edge}
      aria-current={look.isToday ? "date" : undefined}
      onMouseEnter={() => {
        setOver(true);
        onPointer(day);
      }}
      onMouseLeave={() => {
        setOver(false);
        onPointer(null);
      }}
      onClick={() => onChoose(day)}
      style={{
        position: "relative",
        height: 28,
        padding: 0,
        border: 0,
        background: "transparent",
        cursor: "pointer",
        font: "inherit",
        fontSize: 12,
        fontVariantNumeric: "tabular-nums",
        fontWeight: look.edge ? 700 : look.isToday ? 600 : 400,
        // A day of another month in the muted text colour, which still reads (faded, it would not).
        color:
          look.edge || (look.isToday && !look.inRange)
            ? "var(--joy-palette-primary-plainColor)"
            : look.outside
              ? "var(--joy-palette-text-tertiary)"
              : "var(--joy-palette-text-primary)",
      }}
    >
      {look.band && (
        <span
          aria-hidden
          style={{
            position: "absolute",
            top: 1,
            bottom: 1,
            ...BAND_INSET[look.band],
            background: "var(--joy-palette-primary-softBg)",
          }}
        />
      )}
      <span
        style={{
          position: "relative",
          display: "inline-flex",
          alignItems: "center",
          justifyContent: "center",
          width: 26,
          height: 26,
          borderRadius: "50%",
          background: circle,
          boxSizing: "border-box",
          border: look.isToday && !look.edge ? "1.5px solid var(--joy-palette-primary-300)" : "none",
          transition: "background-color 80ms ease",
        }}
      >
        {day.date()}
      </span>
    </button>
  );
}
