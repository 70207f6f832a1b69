import dayjs from "dayjs";
import { useRef, useState, type CSSProperties, type ReactNode, type RefObject } from "react";
import { createPortal } from "react-dom";
import { useAnchoredPlace, useDismiss } from "./anchored-popup";
import { ChevronLeftIcon, ChevronRightIcon } from "./icons";
import { formatDay, monthGridDays, monthTitle, parseDay, WEEKDAY_HEADERS } from "./month-grid";

export interface DatePopoverProps {
  /** The chosen day, "YYYY-MM-DD". */
  value: string;
  anchorRef: RefObject<HTMLElement | null>;
  open: boolean;
  onClose: () => void;
  /** Called with the chosen day as "YYYY-MM-DD". */
  onChange: (day: string) => void;
}

const monthOf = (value: string) => (parseDay(value) ?? dayjs()).startOf("month");

const navButtonStyle: CSSProperties = {
  display: "inline-flex",
  alignItems: "center",
  justifyContent: "center",
  width: 24,
  height: 24,
  padding: 0,
  border: 0,
  borderRadius: 6,
  background: "transparent",
  color: "var(--joy-palette-text-secondary)",
  cursor: "pointer",
};

export const popupSurfaceStyle: CSSProperties = {
  position: "fixed",
  zIndex: 9999,
  boxSizing: "border-box",
  background: "var(--joy-palette-background-surface)",
  border: "1px solid var(--joy-palette-divider)",
  borderRadius: "var(--joy-radius-md)",
  boxShadow: "var(--joy-shadow-md)",
  color: "var(--joy-palette-text-primary)",
  fontFamily: "var(--joy-fontFamily-body, inherit)",
};

/** The month titles between a previous-month and a next-month button. */
export function MonthHeader({
  gap,
  onStep,
  children,
}: {
  gap: number;
  onStep: (months: -1 | 1) => void;
  children: ReactNode;
}) {
  return (
    <div style={{ display: "flex", alignItems: "center", justifyContent: "space-between", marginBottom: gap }}>
      <button type="button" aria-label="Previous month" style={navButtonStyle} onClick={() => onStep(-1)}>
        <ChevronLeftIcon size={14} />
      </button>
      {children}
      <button type="button" aria-label="Next month" style={navButtonStyle} onClick={() => onStep(1)}>
        <ChevronRightIcon size={14} />
      </button>
    </div>
  );
}

/** A one-month day chooser under a read-only date field. */
export function DatePopover({ value, anchorRef, open, onClose, onChange }: DatePopoverProps) {
  const popupRef = useRef<HTMLDivElement>(null);
  const [month, setMonth] = useState(() => monthOf(value));
  // The month follows the value, and is shown again from it at every opening.
  const [shownFor, setShownFor] = useState({ value, open });
  if (shownFor.value !== value || shownFor.open !== open) {
    setShownFor({ value, open });
    if (shownFor.value !== value || open) setMonth(monthOf(value));
  }
  const place = useAnchoredPlace(open, popupRef, anchorRef, false);
  useDismiss(open, popupRef, anchorRef, onClose);

  if (!open) return null;
  const chosen = parseDay(value);
  const today = dayjs();

  return createPortal(
    <div
      ref={popupRef}
      role="dialog"
      aria-label="Choose a day"
      onMouseDown={(e) => e.stopPropagation()}
      style={{ ...popupSurfaceStyle, top: place.top, left: place.left, padding: 12, minWidth: 224 }}
    >
      <MonthHeader gap={8} onStep={(months) => setMonth(month.add(months, "month"))}>
        <span style={{ fontSize: 12, fontWeight: 600 }}>{monthTitle(month)}</span>
      </MonthHeader>
      <div
        role="group"
        aria-label={monthTitle(month)}
        style={{ display: "grid", gridTemplateColumns: "repeat(7, 1fr)", rowGap: 2 }}
      >
        {WEEKDAY_HEADERS.map((w) => (
          <span
            key={w}
            aria-hidden
            style={{ fontSize: 10, textAlign: "center", color: "var(--joy-palette-text-tertiary)", paddingBottom: 4 }}
          >
            {w}
          </span>
        ))}
        {monthGridDays(month).map((day) => {
          const isChosen = chosen !== null && day.isSame(chosen, "day");
          const isToday = !isChosen && day.isSame(today, "day");
          const inMonth = day.isSame(month, "month");
          return (
            <button
              key={day.valueOf()}
              type="button"
              aria-label={day.format("D MMMM YYYY")}
              aria-pressed={isChosen}
              aria-current={isToday ? "date" : undefined}
              onClick={() => {
                onChange(formatDay(day));
                onClose();
              }}
              style={{
                height: 26,
                padding: 0,
                border: 0,
                borderRadius: 6,
                cursor: "pointer",
                font: "inherit",
                fontSize: 12,
                fontVariantNumeric: "tabular-nums",
                fontWeight: isChosen ? 700 : isToday ? 600 : 400,
                // Neighbouring months' days are told apart by the tertiary colour alone: dimmed
                // further (40 %) they fall under 2:1 contrast, which no one can read.
                color: isChosen
                  ? "var(--joy-palette-primary-plainColor)"
                  : inMonth
                    ? "var(--joy-palette-text-primary)"
                    : "var(--joy-palette-text-tertiary)",
                background: isChosen ? "var(--joy-palette-primary-softBg)" : "transparent",
                outline: isToday ? "1px solid var(--joy-palette-primary-plainColor)" : "none",
                outlineOffset: -1,
              }}
            >
              {day.date()}
            </button>
          );
        })}
      </div>
    </div>,
    document.body,
  );
}
