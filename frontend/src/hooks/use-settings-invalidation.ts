// What this window's queries hold of the core's stored settings, kept current from the core's
// events in one place, mounted once per window (MainRoot, PopoverRoot).
//
// A changed Jira connection may be another account or site: the configuration, the current user
// and every issue and worklog answer of the old one are stale in both windows, or views would
// keep filtering worklogs by the old account id. A changed daily goal arrives with its hours.
import { useQueryClient, type QueryClient } from "@tanstack/react-query";
import { hasConfig } from "../api/commands";
import { QK } from "./query-keys";
import { useCoreEvent } from "./use-core-event";

export const KEYS_OF_THE_CONNECTION = [
  "current-user",
  "worklog-range",
  "cached-issues",
  "jira-search",
  "my-open-issues",
  "recent-issues",
  "issue-summary",
  "browser-context",
] as const;

type Page = "main" | "popover";

export async function onConfigChanged(client: QueryClient, clearWhenGone: boolean): Promise<void> {
  void client.invalidateQueries({ queryKey: QK.config });
  if (clearWhenGone && !(await hasConfig().catch(() => true))) {
    client.clear();
    return;
  }
  await Promise.all(KEYS_OF_THE_CONNECTION.map((name) => client.invalidateQueries({ queryKey: [name] })));
}

// The core sends only goals of 1..14 hours. Anything else leaves the main window's views as they
// are and drops the popover's goal line.
function onDailyGoalChanged(client: QueryClient, page: Page, hours: unknown): void {
  if (typeof hours === "number" && hours > 0) client.setQueryData(QK.dailyGoal, hours);
  else if (page === "popover") client.setQueryData(QK.dailyGoal, null);
}

/** The main window also drops the whole cache when the connection is gone. */
export function useSettingsInvalidation(page: Page): void {
  const client = useQueryClient();
  useCoreEvent("config-changed", () => void onConfigChanged(client, page === "main"));
  useCoreEvent("daily-goal-changed", (e) => onDailyGoalChanged(client, page, e.payload));
}
