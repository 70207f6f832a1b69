// The Goals page: today's and this month's logged time against the daily goal, the pace figures
// and the cumulative pace chart. Everything but the goal and the timer's seconds is derived anew
// on each render from the clock.
import Box from "@mui/joy/Box";
import Card from "@mui/joy/Card";
import Chip from "@mui/joy/Chip";
import Typography from "@mui/joy/Typography";
import dayjs from "dayjs";
import { useEffect, useMemo, useState } from "react";
import { useConfig } from "../../config/config-provider";
import { useHolidays } from "../../config/holidays";
import { DEFAULT_WORKING_DAYS } from "../../config/working-days";
import { useWorklogEntries, useTimerState } from "../../hooks/queries";
import { useDailyGoalHours } from "../../hooks/use-daily-goal";
import { formatDuration } from "../../shared/helpers";
import { GoalProgressCard } from "./goal-progress-card";
import { computeGoals, liveTimerSeconds } from "./goal-data";
import { PaceChart } from "./pace-chart";

export const LIVE_REFRESH_MS = 60_000;

/** A running timer's seconds, taken when it changes and then once a minute. */
function useLiveTimerSeconds(): number {
  const timer = useTimerState().data;
  const running = timer?.isRunning === true;
  const startedAt = timer?.startedAt ?? null;
  const [nowMs, setNowMs] = useState(() => Date.now());
  useEffect(() => {
    if (!running) return;
    const tick = () => setNowMs(Date.now());
    const first = setTimeout(tick, 0);
    const every = setInterval(tick, LIVE_REFRESH_MS);
    return () => {
      clearTimeout(first);
      clearInterval(every);
    };
  }, [running, startedAt]);
  return liveTimerSeconds(startedAt, running, Math.max(nowMs, startedAt ?? 0));
}

function Figure({ caption, value, color }: { caption: string; value: string; color?: string }) {
  return (
    <Card variant="outlined" sx={{ width: 180, gap: 0.5 }}>
      <Typography level="body-xs" textColor="text.tertiary">
        {caption}
      </Typography>
      <Typography level="title-lg" sx={{ fontVariantNumeric: "tabular-nums", fontWeight: 600, color }}>
        {value}
      </Typography>
    </Card>
  );
}

export default function GoalsView() {
  const now = new Date();
  const today = dayjs(now);
  const todayText = today.format("YYYY-MM-DD");
  const monthStart = today.startOf("month");
  const monthEnd = today.endOf("month");
  const goalHours = useDailyGoalHours();
  const { goals, freeDays, regionOverride } = useConfig();
  const holidays = useHolidays(today.year(), regionOverride);
  const liveSeconds = useLiveTimerSeconds();
  const todayQ = useWorklogEntries(todayText, todayText, today.startOf("day").toDate(), today.endOf("day").toDate());
  const monthQ = useWorklogEntries(
    monthStart.format("YYYY-MM-DD"),
    monthEnd.format("YYYY-MM-DD"),
    monthStart.toDate(),
    monthEnd.toDate(),
  );
  const rule = useMemo(
    () => ({
      weekdaysMask: goals.workingDays ?? DEFAULT_WORKING_DAYS,
      freeDays: new Set(freeDays),
      holidays: holidays.dates,
    }),
    [goals.workingDays, freeDays, holidays.dates],
  );
  const g = computeGoals({
    now,
    goalHours,
    rule,
    holidayName: holidays.nameFor,
    todayEntries: todayQ.entries,
    monthEntries: monthQ.entries,
    liveSeconds,
  });
  const behind = g.paceDifference < 0;
  const todayLine = today.format("dddd, D MMMM");

  return (
    <Box data-screen="Goals" sx={{ p: 2, display: "flex", flexDirection: "column", gap: 2 }}>
      <Box sx={{ display: "flex", alignItems: "flex-start", justifyContent: "space-between", gap: 2 }}>
        <Box>
          <Typography level="h2">Goals</Typography>
          <Typography level="body-sm" textColor="text.secondary">
            {today.format("MMMM YYYY")} · {goalHours}h daily goal
          </Typography>
        </Box>
        <Chip size="sm" variant="soft">
          {g.elapsed} / {g.workingDays} work days elapsed
        </Chip>
      </Box>
      {g.dayOffNote === null ? (
        <GoalProgressCard
          label="Today"
          subtitle={todayLine}
          loggedSeconds={g.todayTotal}
          goalSeconds={g.goalSeconds}
          liveExtraSeconds={liveSeconds}
        />
      ) : (
        <Card variant="outlined" aria-label="Today">
          <Typography fontWeight={600}>Today</Typography>
          <Typography level="body-sm" textColor="text.secondary">
            {todayLine} — {g.dayOffNote}
          </Typography>
        </Card>
      )}
      <GoalProgressCard
        label="This month"
        subtitle={`${g.workingDays} working days · ${goalHours}h each = ${g.workingDays * goalHours}h total`}
        loggedSeconds={g.monthTotal}
        goalSeconds={g.monthGoalSeconds}
        liveExtraSeconds={liveSeconds}
      />
      <Box sx={{ display: "flex", flexWrap: "wrap", gap: 2 }}>
        <Figure caption="Expected by today" value={formatDuration(g.expectedSeconds)} />
        <Figure caption="Actual logged" value={formatDuration(g.monthTotal)} />
        <Figure
          caption="Pace difference"
          value={`${behind ? "−" : "+"}${formatDuration(Math.abs(g.paceDifference))}`}
          color={behind ? "var(--joy-palette-danger-plainColor)" : "var(--joy-palette-success-plainColor)"}
        />
        <Figure caption="Remaining days" value={String(g.remainingDays)} />
      </Box>
      <Card variant="outlined">
        <Typography fontWeight={600}>Pace trend</Typography>
        <Typography level="body-xs" textColor="text.tertiary">
          Logged vs expected, cumulative through {today.format("MMMM")}
        </Typography>
        <PaceChart points={g.pace} month={monthStart.toDate()} />
      </Card>
    </Box>
  );
}
