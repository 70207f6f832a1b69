// The goals settings: the daily hours, the working days and the holidays' region.
import Box from "@mui/joy/Box";
import Checkbox from "@mui/joy/Checkbox";
import Divider from "@mui/joy/Divider";
import FormHelperText from "@mui/joy/FormHelperText";
import Option from "@mui/joy/Option";
import Select from "@mui/joy/Select";
import Typography from "@mui/joy/Typography";
import { useEffect, useRef, useState, type ChangeEvent, type CSSProperties } from "react";
import { getRegionCode } from "../../api/commands";
import { useConfig } from "../../config/config-provider";
import { HOLIDAY_REGIONS, normalizeRegionCode } from "../../config/holidays";
import { FALLBACK_DAILY_GOAL_HOURS, useDailyGoal, useSetDailyGoal } from "../../hooks/use-daily-goal";
import { errorMessage } from "../../shared/helpers";
import { DAILY_HOURS_GOAL_KEY, WEEKDAY_CHECKBOXES, flipWeekday } from "./settings-model";
import { SectionTitle, Block } from "./section-parts";

// "none" once the core answered that it holds no goal.
const storedGoal = (hours: number | null | undefined) => (hours === null ? "none" : hours);

export function GoalsSection() {
  const config = useConfig();
  const stored = useDailyGoal(storedGoal);
  const storedHours = stored === "none" || stored === undefined ? FALLBACK_DAILY_GOAL_HOURS : stored;
  // The slider shows what it was moved to at once, before the goal's query tells its views: a
  // controlled input would otherwise be put back to the old value between two quick key presses,
  // and the second press would repeat the first. Until it is moved, it follows the stored goal.
  const [hours, setHours] = useState(storedHours);
  const moved = useRef(false);
  useEffect(() => {
    if (!moved.current) setHours(storedHours);
  }, [storedHours]);
  const setDailyGoal = useSetDailyGoal();
  const [detected, setDetected] = useState<string | null>(null);

  // No goal stored yet: the one shown is stored, once per opening of the section.
  const filled = useRef(false);
  useEffect(() => {
    if (stored !== "none" || filled.current) return;
    filled.current = true;
    setDailyGoal(FALLBACK_DAILY_GOAL_HOURS).catch((err: unknown) =>
      console.warn("[settings] daily goal not stored:", errorMessage(err)),
    );
    localStorage.setItem(DAILY_HOURS_GOAL_KEY, String(FALLBACK_DAILY_GOAL_HOURS));
  }, [stored, setDailyGoal]);

  useEffect(() => {
    let live = true;
    getRegionCode().then(
      (code) => live && setDetected(normalizeRegionCode(code)),
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);

  const choose = (next: number) => {
    moved.current = true;
    setHours(next);
    setDailyGoal(next).catch((err: unknown) => console.warn("[settings] daily goal not stored:", errorMessage(err)));
    localStorage.setItem(DAILY_HOURS_GOAL_KEY, String(next));
    config.setDailyHoursRemote(next);
  };
  const mask = config.goals.workingDays;

  return (
    <Box>
      <SectionTitle>Goals</SectionTitle>
      <Block title="Daily hours goal">
        <Box sx={{ display: "flex", justifyContent: "space-between", alignItems: "baseline", mt: -3.5, mb: 1 }}>
          <span />
          <Typography level="title-md" sx={{ color: "primary.plainColor" }} data-goal-hours="">
            {hours}h
          </Typography>
        </Box>
        <Box
          component="input"
          type="range"
          className="goal-range-slider"
          aria-label="Daily hours goal"
          min={1}
          max={14}
          step={1}
          value={hours}
          onChange={(e: ChangeEvent<HTMLInputElement>) => {
            const next = Number(e.target.value);
            if (next !== hours) choose(next);
          }}
          style={{ "--fill-pct": `${((hours - 1) / 13) * 100}%` } as CSSProperties}
          sx={{ width: "100%", my: 1 }}
        />
        <Box sx={{ display: "flex", justifyContent: "space-between" }}>
          <Typography level="body-xs">1h</Typography>
          <Typography level="body-xs">14h</Typography>
        </Box>
        <FormHelperText>How many hours you aim to work each working day. Used in the Goals view.</FormHelperText>
      </Block>
      <Divider />
      <Block title="Working days">
        <Box role="group" aria-label="Working days" sx={{ display: "flex", flexWrap: "wrap", gap: 2 }}>
          {WEEKDAY_CHECKBOXES.map(({ label, weekday }) => (
            <Checkbox
              key={label}
              label={label}
              checked={(mask & (1 << weekday)) !== 0}
              onChange={() => config.setWorkingDaysRemote(flipWeekday(mask, weekday))}
            />
          ))}
        </Box>
        <FormHelperText sx={{ mt: 1 }}>
          Days counted toward your monthly goal. Weekends are off by default.
        </FormHelperText>
      </Block>
      <Divider />
      <Block title="Public-holiday region">
        <Select
          aria-label="Public-holiday region"
          value={config.regionOverride ?? ""}
          onChange={(_, v) => config.setRegionOverride(v ? v : null)}
          sx={{ maxWidth: 320 }}
        >
          <Option value="">{`Auto (from system)${detected ? ` — ${detected}` : ""}`}</Option>
          {HOLIDAY_REGIONS.map(([code, name]) => (
            <Option key={code} value={code}>
              {`${code} — ${name}`}
            </Option>
          ))}
        </Select>
        <FormHelperText sx={{ mt: 1 }}>
          {`Public holidays for this country count as days off. Stored on this device only.${
            detected ? ` Detected from your system: ${detected}.` : ""
          }`}
        </FormHelperText>
      </Block>
    </Box>
  );
}
