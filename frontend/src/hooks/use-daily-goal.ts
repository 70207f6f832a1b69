// The core's daily goal in hours: 8 until the core answers a number, then the core's value and
// every positive value a `daily-goal-changed` event brings.
import { useEffect, useState } from "react";
import * as core from "../api/commands";
import { useCoreEvent } from "./use-core-event";

export const DEFAULT_DAILY_GOAL_HOURS = 8;

export function useDailyGoalHours(): number {
  const [hours, setHours] = useState(DEFAULT_DAILY_GOAL_HOURS);
  useEffect(() => {
    let live = true;
    core.getDailyGoal().then(
      (value) => {
        if (live && typeof value === "number" && Number.isFinite(value)) setHours(value);
      },
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, []);
  useCoreEvent("daily-goal-changed", (e) => {
    if (typeof e.payload === "number" && e.payload > 0) setHours(e.payload);
  });
  return hours;
}
