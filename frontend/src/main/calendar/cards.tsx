// The calendar's two cards: a day of the monthly grid and a month of the yearly grid.
import { keyframes } from "@emotion/react";
import Box from "@mui/joy/Box";
import Skeleton from "@mui/joy/Skeleton";
import Tooltip from "@mui/joy/Tooltip";
import Typography from "@mui/joy/Typography";
import { memo, type CSSProperties, type MouseEvent } from "react";
import {
  CARD_ENTER_MS,
  CARD_EXIT_MS,
  DAY_CARD_HEIGHT,
  MONTH_CARD_HEIGHT,
  MONTH_NAMES,
  SHORT_MONTH_NAMES,
  cardColours,
  dayKey,
  formatDecimalHours,
  isOffDay,
} from "./calendar-model";

/** A card's exit and entry at a switch: the keyframes, length and easing of each. */
const CARD_SWITCH = {
  exiting: {
    frames: [
      { offset: 0, transform: "scale(1)" },
      { offset: 0.32, transform: "scale(1.035)" },
      { offset: 1, transform: "scale(0)" },
    ],
    ms: CARD_EXIT_MS,
    easing: "cubic-bezier(0.72, -0.18, 0.28, 1)",
  },
  entering: {
    frames: [
      { offset: 0, transform: "scale(0)" },
      { offset: 1, transform: "scale(1)" },
    ],
    ms: CARD_ENTER_MS,
    easing: "cubic-bezier(0.22, 1, 0.36, 1)",
  },
} as const;
const cssKeyframes = (frames: readonly { offset: number; transform: string }[]) =>
  keyframes(frames.map((f) => `${f.offset * 100}% { transform: ${f.transform}; }`).join(" "));
const cardExit = cssKeyframes(CARD_SWITCH.exiting.frames);
const cardEnter = cssKeyframes(CARD_SWITCH.entering.frames);
const dotPulse = keyframes`
  0%, 100% { opacity: 1; transform: scale(1); }
  50% { opacity: 0.5; transform: scale(0.75); }
`;

/**
 * The cards' switch animations, played by the phase their grid names in `data-phase`: a change of
 * phase restyles the grid's cards without rendering any of them again. None when the system asks
 * for less motion.
 */
const phaseRules = {
  '[data-phase="exiting"] > &': {
    animation: `${cardExit} ${CARD_SWITCH.exiting.ms}ms ${CARD_SWITCH.exiting.easing} both`,
  },
  '[data-phase="entering"] > &': {
    animation: `${cardEnter} ${CARD_SWITCH.entering.ms}ms ${CARD_SWITCH.entering.easing} both`,
  },
  "@media (prefers-reduced-motion: reduce)": { animation: "none !important" },
} as const;

/**
 * A switch's phase on the day cards of a grid, made paused at its start: the same keyframes as the
 * other cards' rules, but from script, where a month of cards starts its animations at a fraction
 * of the cost of restyling them into CSS animations (and one made ahead only has to play).
 */
export function dayCardAnimations(grid: HTMLElement, phase: "exiting" | "entering"): Animation[] {
  const { frames, ms, easing } = CARD_SWITCH[phase];
  // Each keyframe eases to the next, as the animation rules do.
  const eased = frames.map((f) => ({ ...f, easing }));
  const runs: Animation[] = [];
  for (const card of grid.querySelectorAll<HTMLElement>(":scope > [data-day-card]")) {
    if (typeof card.animate !== "function") continue;
    const run = card.animate(eased, { duration: ms, fill: "both" });
    run.pause();
    runs.push(run);
  }
  return runs;
}

const channelRgba = (channel: string, opacity: number) =>
  `rgba(var(--joy-palette-${channel}-mainChannel) / ${opacity})`;

function PulseDot({ channel }: { channel: string }) {
  return (
    <Box
      aria-hidden
      data-timer-dot=""
      sx={{
        width: 6,
        height: 6,
        borderRadius: "50%",
        bgcolor: `${channel}.500`,
        animation: `${dotPulse} 2s ease-in-out infinite`,
        "@media (prefers-reduced-motion: reduce)": { animation: "none" },
      }}
    />
  );
}

export function CardSkeleton({ height }: { height: number }) {
  return <Skeleton variant="rectangular" data-card-skeleton="" sx={{ height, borderRadius: "md", ...phaseRules }} />;
}

export interface DayCardProps {
  date: string;
  loggedSeconds: number;
  dailyGoalSec: number;
  isFuture: boolean;
  isSelected: boolean;
  hasFocusedDay: boolean;
  isTimerRunning: boolean;
  timerStartedAt: number | null;
  isFreeDay: boolean;
  isHoliday: boolean;
  holidayName: string | null;
  onClick: (day: string) => void;
  onContextMenu: (day: string, event: MouseEvent) => void;
}

const v = (name: string) => `var(--joy-palette-${name})`;

// The day card is plain elements under one static style sheet: a month of cards renders no
// style objects, and what differs from card to card travels in CSS variables. The texts take the
// body typography of the theme.
const TEXT = `--Icon-fontSize: calc(1em * var(--joy-lineHeight-md, 1.5)); margin: var(--Typography-margin, 0px);
  display: block; font-family: var(--joy-fontFamily-body, Outfit, -apple-system, BlinkMacSystemFont, "SF Pro Text", system-ui, sans-serif);
  line-height: var(--joy-lineHeight-md, 1.5);`;
export const DAY_CARD_CSS = `
.calendar-day-card {
  min-height: ${DAY_CARD_HEIGHT}px; border-radius: var(--joy-radius-md); padding: 8px;
  display: flex; flex-direction: column; justify-content: space-between; cursor: pointer; user-select: none;
  background-color: var(--card-bg); border: 1px solid var(--card-border); outline: var(--card-outline);
  opacity: var(--card-opacity); transform: scale(var(--card-scale));
  transition: background-color 300ms ease, border-color 300ms ease, box-shadow 200ms, transform 220ms cubic-bezier(0.34, 1.56, 0.64, 1);
}
.calendar-day-card:hover { transform: scale(var(--card-hover-scale)); box-shadow: var(--joy-shadow-md); }
.calendar-day-card:active { transform: scale(var(--card-scale)); transition: transform 80ms; }
.calendar-day-card:focus-visible { outline: 2px solid var(--joy-palette-focusVisible); outline-offset: 2px; }
.calendar-day-top { display: flex; align-items: center; justify-content: space-between; }
.calendar-day-number { ${TEXT} color: var(--card-text); font-size: 13px; font-weight: 700; font-variant-numeric: tabular-nums; }
.calendar-day-hours { ${TEXT} color: var(--card-hours); font-size: 12px; font-weight: var(--card-hours-weight); }
.calendar-day-label {
  ${TEXT} font-size: 9.5px; font-weight: 600; line-height: 1.2; color: var(--card-label);
  display: -webkit-box; -webkit-line-clamp: 2; -webkit-box-orient: vertical; overflow: hidden;
}
`;

export const DayCard = memo(function DayCard(props: DayCardProps) {
  const { date, loggedSeconds, dailyGoalSec, isFuture, isSelected, hasFocusedDay } = props;
  const channel = isOffDay(date, props.isFreeDay, props.isHoliday) ? "secondary" : "primary";
  const colours = cardColours(loggedSeconds, dailyGoalSec, isSelected);
  const timerHere =
    props.isTimerRunning && props.timerStartedAt !== null && dayKey(new Date(props.timerStartedAt)) === date;
  const label = props.isHoliday ? props.holidayName || "Holiday" : props.isFreeDay ? "Free" : null;
  const strong = !isFuture && colours.strongText;
  const hours = isFuture ? "–" : formatDecimalHours(loggedSeconds);

  const look = isFuture
    ? {
        "--card-bg": v("background-level1"),
        "--card-border": isSelected ? v("primary-400") : v("neutral-100"),
        "--card-outline": isSelected ? `2px solid ${v("primary-200")}` : "none",
        // Not faded: a faded number would not read; the raised background sets the day apart.
        "--card-opacity": "1",
        "--card-text": v("text-tertiary"),
      }
    : {
        "--card-bg":
          colours.backgroundOpacity === null
            ? v("background-surface")
            : channelRgba(channel, colours.backgroundOpacity),
        "--card-border":
          colours.borderOpacity === null ? v("neutral-100") : channelRgba(channel, colours.borderOpacity),
        "--card-outline": isSelected ? `2px solid ${channelRgba(channel, 0.3)}` : "none",
        "--card-opacity": "1",
        "--card-text": strong ? v(`${channel}-800`) : v("text-primary"),
      };
  const style = {
    ...look,
    "--card-scale": String(isSelected ? 1.1 : hasFocusedDay ? 0.9 : 1),
    "--card-hover-scale": String(isSelected ? 1.1 : hasFocusedDay ? 0.945 : 1.025),
    "--card-hours": hours === "–" ? v("text-tertiary") : strong ? v(`${channel}-800`) : v("text-primary"),
    "--card-hours-weight": loggedSeconds > 0 && !isFuture ? "600" : "400",
    "--card-label": props.isHoliday ? v("warning-plainColor") : v("secondary-plainColor"),
  } as CSSProperties;
  const labelText = label && (
    <p data-day-label="" className="calendar-day-label">
      {label}
    </p>
  );

  return (
    <div
      role="button"
      tabIndex={0}
      aria-pressed={isSelected}
      // The shown texts first (a spoken name starts as the card reads), then the whole date.
      aria-label={`${date.slice(8, 10)}${label ? ` ${label}` : ""} ${hours === "–" ? "nothing logged" : hours}, ${date}`}
      data-day-card={date}
      data-channel={channel}
      className="calendar-day-card"
      onClick={() => props.onClick(date)}
      onKeyDown={(e) => {
        if (e.key === "Enter" || e.key === " ") {
          e.preventDefault();
          props.onClick(date);
        }
      }}
      onContextMenu={(e) => {
        e.preventDefault();
        e.stopPropagation();
        props.onContextMenu(date, e);
      }}
      style={style}
    >
      <div className="calendar-day-top">
        <p className="calendar-day-number">{date.slice(8, 10)}</p>
        {timerHere && <PulseDot channel={channel} />}
      </div>{" "}
      {labelText &&
        (props.isHoliday ? (
          <Tooltip title={label} disableInteractive>
            {labelText}
          </Tooltip>
        ) : (
          labelText
        ))}
      {/* A space between the shown texts: read together they stay apart. */}{" "}
      <p className="calendar-day-hours">{hours}</p>
    </div>
  );
});

export interface MonthCardProps {
  monthIndex: number;
  year: number;
  loggedSeconds: number;
  monthGoalSec: number;
  isTimerRunning: boolean;
  timerStartedAt: number | null;
  onContextMenu: (day: string, event: MouseEvent) => void;
}

const monthCardSx = {
  minHeight: MONTH_CARD_HEIGHT,
  borderRadius: "md",
  p: 1.25,
  display: "flex",
  flexDirection: "column",
  justifyContent: "space-between",
  cursor: "default",
  userSelect: "none",
  bgcolor: "var(--month-bg)",
  border: "1px solid",
  borderColor: "var(--month-border)",
  transition: "background-color 300ms ease, border-color 300ms ease",
  ...phaseRules,
} as const;

export const MonthCard = memo(function MonthCard(props: MonthCardProps) {
  const { monthIndex, year, loggedSeconds, monthGoalSec } = props;
  const colours = cardColours(loggedSeconds, monthGoalSec, false);
  const started = props.timerStartedAt === null ? null : new Date(props.timerStartedAt);
  const timerHere =
    props.isTimerRunning && started !== null && started.getFullYear() === year && started.getMonth() === monthIndex;
  const firstDay = dayKey(new Date(year, monthIndex, 1));
  const strongText = colours.strongText ? v("primary-800") : v("text-primary");
  // What differs from card to card is set on the card itself, under one style for all twelve:
  // a year's totals arriving add no style rules to the page.
  const look = {
    "--month-bg":
      colours.backgroundOpacity === null ? v("background-surface") : channelRgba("primary", colours.backgroundOpacity),
    "--month-border": colours.borderOpacity === null ? v("neutral-100") : channelRgba("primary", colours.borderOpacity),
    "--month-name": strongText,
    "--month-hours": loggedSeconds > 0 ? strongText : v("text-tertiary"),
    "--month-hours-weight": loggedSeconds > 0 ? "600" : "400",
  } as CSSProperties;
  return (
    <Box
      role="group"
      aria-label={`${MONTH_NAMES[monthIndex]} ${year}: ${formatDecimalHours(loggedSeconds)} of ${formatDecimalHours(monthGoalSec)}`}
      data-month-card={firstDay.slice(0, 7)}
      onContextMenu={(e) => {
        e.preventDefault();
        e.stopPropagation();
        props.onContextMenu(firstDay, e);
      }}
      style={look}
      sx={monthCardSx}
    >
      <Box sx={{ display: "flex", alignItems: "center", justifyContent: "space-between" }}>
        <Typography sx={{ fontWeight: 700, color: "var(--month-name)" }}>{SHORT_MONTH_NAMES[monthIndex]}</Typography>
        {timerHere && <PulseDot channel="primary" />}
      </Box>
      <Typography sx={{ fontSize: 13, fontWeight: "var(--month-hours-weight)", color: "var(--month-hours)" }}>
        {formatDecimalHours(loggedSeconds)}
      </Typography>
    </Box>
  );
});
