// The calendar's headline: its title, the view mode, year and month choices, and the total shown.
// The choices render for a new choice only, the total for its own count: neither for the phases
// of a switch, nor the choices for a new total.
import Box from "@mui/joy/Box";
import Button from "@mui/joy/Button";
import Option from "@mui/joy/Option";
import Select from "@mui/joy/Select";
import Sheet from "@mui/joy/Sheet";
import Typography from "@mui/joy/Typography";
import { memo } from "react";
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

/** The title and the choices: items of the headline's row. */
export const CalendarChoices = memo(function CalendarChoices({ requested, today, onRequest }: CalendarChoicesProps) {
  const years = [today.getFullYear() - 1, today.getFullYear()];
  const lastMonth = lastSelectableMonth(requested.year, today);
  return (
    <>
      <Typography level="h3" sx={{ mr: 1 }}>
        Calendar overview
      </Typography>
      <Sheet
        data-calendar-view-switcher="true"
        role="group"
        aria-label="Calendar view mode"
        sx={{ display: "flex", gap: 0.5, p: 0.5, borderRadius: "md" }}
      >
        {(["monthly", "yearly"] as const).map((mode) => (
          <Button
            key={mode}
            size="sm"
            variant="plain"
            data-calendar-view-option="true"
            aria-pressed={requested.mode === mode}
            onClick={() => onRequest({ ...requested, mode })}
          >
            {mode === "monthly" ? "Monthly" : "Yearly"}
          </Button>
        ))}
      </Sheet>
      <Select
        size="sm"
        aria-label="Year"
        data-headline-control="true"
        value={requested.year}
        onChange={(_, value) => value !== null && onRequest(chooseYear(requested, value, today))}
        sx={{ minWidth: 80, fontVariantNumeric: "tabular-nums" }}
      >
        {years.map((y) => (
          <Option key={y} value={y}>
            {y}
          </Option>
        ))}
      </Select>
      {requested.mode === "monthly" && (
        <Select
          size="sm"
          aria-label="Month"
          data-headline-control="true"
          value={requested.month}
          onChange={(_, value) => value !== null && onRequest({ ...requested, month: value })}
          sx={{ minWidth: 110 }}
        >
          {MONTH_NAMES.slice(0, lastMonth + 1).map((name, i) => (
            <Option key={name} value={i}>
              {name}
            </Option>
          ))}
        </Select>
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
