// A changed Jira connection may be another account or site: the current user and every issue and
// worklog answer of the old one are stale in both windows, or views would keep filtering worklogs
// by the old account id.
import { useQueryClient, type QueryClient } from "@tanstack/react-query";
import { hasConfig } from "../api/commands";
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

export async function onConfigChanged(client: QueryClient, clearWhenGone: boolean): Promise<void> {
  if (clearWhenGone && !(await hasConfig().catch(() => true))) {
    client.clear();
    return;
  }
  await Promise.all(KEYS_OF_THE_CONNECTION.map((name) => client.invalidateQueries({ queryKey: [name] })));
}

/** Mounted once per window; the main window also drops the whole cache when the connection is gone. */
export function useConfigChangedInvalidation(page: "main" | "popover"): void {
  const client = useQueryClient();
  useCoreEvent("config-changed", () => void onConfigChanged(client, page === "main"));
}
