// The calendar's headline: its title, the view mode, year and month choices, and the total shown.
// The choices render for a new choice only, the total for its own count: neither for the phases
// of a switch, nor the choices for a new total.
import Box from "@mui/joy/Box";
import Button from "@mui/joy/Button";
import Option from "@mui/joy/Option";
import Select from "@mui/joy/Select";
import Sheet from "@mui/joy/Sheet";
import Typography from "@mui/joy/Typography";
import type { SxProps } from "@mui/joy/styles/types";
import { memo, useCallback, useLayoutEffect, useRef } from "react";
import {
  MONTH_NAMES,
  chooseYear,
  formatCompactDuration,
  lastSelectableMonth,
  type CalendarMode,
  type CalendarViewState,
} from "./calendar-model";
import { useAnimatedNumber } from "./use-animated-number";

export interface CalendarChoicesProps {
  /** The view last asked for (the one shown may still be on its way out). */
  requested: CalendarViewState;
  today: Date;
  onRequest: (view: CalendarViewState) => void;
}

/** The total, counting towards a new one: it renders alone on the count's frames. */
function AnimatedTotal({ seconds }: { seconds: number }) {
  const shown = useAnimatedNumber(seconds);
  return (
    <Typography level="h3" data-calendar-total="" sx={{ color: "primary.plainColor" }}>
      {formatCompactDuration(shown)}
    </Typography>
  );
}

type Choose = (make: (view: CalendarViewState) => CalendarViewState) => void;

const ModeChoice = memo(function ModeChoice({ mode, choose }: { mode: CalendarMode; choose: Choose }) {
  return (
    <Sheet
      data-calendar-view-switcher="true"
      role="group"
      aria-label="Calendar view mode"
      sx={{ display: "flex", gap: 0.5, p: 0.5, borderRadius: "md" }}
    >
      {(["monthly", "yearly"] as const).map((option) => (
        <Button
          key={option}
          size="sm"
          variant="plain"
          data-calendar-view-option="true"
          aria-pressed={mode === option}
          onClick={() => choose((view) => ({ ...view, mode: option }))}
        >
          {option === "monthly" ? "Monthly" : "Yearly"}
        </Button>
      ))}
    </Sheet>
  );
});

/** A headline list of numbered choices, each shown by its name. */
function ListChoice(props: {
  label: string;
  value: number;
  names: readonly (string | number)[];
  valueOf: (index: number) => number;
  onPick: (value: number) => void;
  sx: SxProps;
}) {
  const { label, value, names, valueOf, onPick, sx } = props;
  return (
    <Select
      size="sm"
      aria-label={label}
      data-headline-control="true"
      value={value}
      onChange={(_, picked) => picked !== null && onPick(picked)}
      sx={sx}
    >
      {names.map((name, i) => (
        <Option key={name} value={valueOf(i)}>
          {name}
        </Option>
      ))}
    </Select>
  );
}

const yearSx = { minWidth: 80, fontVariantNumeric: "tabular-nums" } as const;
const monthSx = { minWidth: 110 } as const;
const sameIndex = (i: number) => i;

const YearChoice = memo(function YearChoice({ year, today, choose }: { year: number; today: Date; choose: Choose }) {
  const years = [today.getFullYear() - 1, today.getFullYear()];
  return (
    <ListChoice
      label="Year"
      value={year}
      names={years}
      valueOf={(i) => years[i]}
      onPick={(value) => choose((view) => chooseYear(view, value, today))}
      sx={yearSx}
    />
  );
});

const MonthChoice = memo(function MonthChoice(props: { month: number; lastMonth: number; choose: Choose }) {
  const { month, lastMonth, choose } = props;
  return (
    <ListChoice
      label="Month"
      value={month}
      names={MONTH_NAMES.slice(0, lastMonth + 1)}
      valueOf={sameIndex}
      onPick={(value) => choose((view) => ({ ...view, month: value }))}
      sx={monthSx}
    />
  );
});

/**
 * The title and the choices: items of the headline's row. Each choice renders for its own value
 * only: a new month renders the month list alone.
 */
export const CalendarChoices = memo(function CalendarChoices({ requested, today, onRequest }: CalendarChoicesProps) {
  const latest = useRef(requested);
  useLayoutEffect(() => {
    latest.current = requested;
  });
  const choose = useCallback<Choose>((make) => onRequest(make(latest.current)), [onRequest]);
  // A choice from a list is taken in the task after the list's own: its closing and the view's
  // changes do not share one task.
  const chooseFromList = useCallback<Choose>(
    (make) => void setTimeout(() => onRequest(make(latest.current)), 0),
    [onRequest],
  );
  return (
    <>
      <Typography level="h3" sx={{ mr: 1 }}>
        Calendar overview
      </Typography>
      <ModeChoice mode={requested.mode} choose={choose} />
      <YearChoice year={requested.year} today={today} choose={chooseFromList} />
      {requested.mode === "monthly" && (
        <MonthChoice
          month={requested.month}
          lastMonth={lastSelectableMonth(requested.year, today)}
          choose={chooseFromList}
        />
      )}
    </>
  );
});

/** The shown mode's total, at the end of the headline's row. */
export const CalendarTotal = memo(function CalendarTotal({ mode, seconds }: { mode: CalendarMode; seconds: number }) {
  return (
    <Box sx={{ ml: "auto", textAlign: "right" }}>
      <AnimatedTotal seconds={seconds} />
      <Typography level="body-xs" sx={{ color: "text.tertiary" }}>
        {mode === "monthly" ? "Month total" : "Year total"}
      </Typography>
    </Box>
  );
});
