// The core's daily goal in hours (1..14, or null while none is stored), the one door the views
// read it through: one query under a fixed key, read once per window and then kept by every
// "daily-goal-changed" (use-settings-invalidation.ts, mounted once per window). Each view says
// what it shows of it (`select`): of the hours, of null when none is stored, of undefined while
// the core has not answered or could not be read.
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useCallback } from "react";
import { getDailyGoal, setDailyGoal } from "../api/commands";
import { QK } from "./query-keys";

export const FALLBACK_DAILY_GOAL_HOURS = 8;

export function useDailyGoal<T>(select: (hours: number | null | undefined) => T): T {
  const { data } = useQuery({
    queryKey: QK.dailyGoal,
    queryFn: async () => {
      const hours = await getDailyGoal();
      return typeof hours === "number" ? hours : null;
    },
    // The events keep it; a failed read is tried again by the next view that mounts.
    staleTime: Infinity,
    retry: false,
    select,
  });
  return data === undefined ? select(undefined) : data;
}

/** The main window's goal: the stored one (0 included), else 8. */
export const useDailyGoalHours = () => useDailyGoal((hours) => hours ?? FALLBACK_DAILY_GOAL_HOURS);

// The goals stored from this window, one after the other: a slider moved quickly sends several,
// and the last one moved to is the one the core keeps.
let storing: Promise<unknown> = Promise.resolve();

/**
 * Stores a goal; the views show it at once and the core's event confirms it. A read still on its
 * way is dropped: its answer predates this goal.
 */
export function useSetDailyGoal(): (hours: number) => Promise<null> {
  const client = useQueryClient();
  return useCallback(
    (hours: number) => {
      void client.cancelQueries({ queryKey: QK.dailyGoal });
      client.setQueryData(QK.dailyGoal, hours);
      const stored = storing.then(() => setDailyGoal(hours));
      storing = stored.catch(() => null);
      return stored;
    },
    [client],
  );
}
