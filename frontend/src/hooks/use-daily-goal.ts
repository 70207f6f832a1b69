import { useEffect, useState } from "react";
import { getDailyGoal } from "../api/commands";
import { useCoreEvent } from "./use-core-event";

export const FALLBACK_DAILY_GOAL_HOURS = 8;

/**
 * The core's daily goal in hours: 8 until the core answers a number (0 included: a goal the
 * core holds is shown as it is), then every positive `daily-goal-changed`. A failing or empty
 * answer keeps 8.
 */
export function useDailyGoalHours(): number {
  const [hours, setHours] = useState(FALLBACK_DAILY_GOAL_HOURS);
  useEffect(() => {
    let live = true;
    getDailyGoal().then(
      (answer) => {
        if (live && typeof answer === "number") setHours(answer);
      },
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);
  useCoreEvent("daily-goal-changed", (event) => {
    if (typeof event.payload === "number" && event.payload > 0) setHours(event.payload);
  });
  return hours;
}
