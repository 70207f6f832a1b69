// The core's Jira configuration, the one door the views read it through: one query under a fixed
// key, always read again when a view that shows it mounts or the window regains focus, and marked
// stale on every "config-changed" (use-settings-invalidation.ts, mounted once per window). A view takes
// only what it shows (`select`), so the connection's secrets stay out of its props and state; a
// write that carries the stored connection reads it at that moment (`useReadJiraConfig`).
import { useQuery, useQueryClient, type QueryClient } from "@tanstack/react-query";
import { useCallback } from "react";
import * as core from "../api/commands";
import type { JiraConfig } from "../shared/types";
import { QK } from "./query-keys";

const jiraConfigQuery = { queryKey: QK.config, queryFn: core.getConfig, staleTime: 0 } as const;

/** What a view shows of the stored configuration. */
export function useJiraConfig<T>(select: (config: JiraConfig) => T) {
  return useQuery({ ...jiraConfigQuery, select, refetchOnMount: "always", refetchOnWindowFocus: "always" });
}

/** The stored configuration read now (through the same query), for a write that carries it. */
export const readJiraConfig = (client: QueryClient): Promise<JiraConfig> => client.fetchQuery(jiraConfigQuery);

export function useReadJiraConfig(): () => Promise<JiraConfig> {
  const client = useQueryClient();
  return useCallback(() => readJiraConfig(client), [client]);
}

export interface RateAndCurrency {
  hourlyRate: number | null;
  currency: string | null;
}

const rateAndCurrency = (c: JiraConfig): RateAndCurrency => ({
  hourlyRate: typeof c.hourlyRate === "number" ? c.hourlyRate : null,
  currency: typeof c.currency === "string" ? c.currency : null,
});

export const useRateAndCurrency = () => useJiraConfig(rateAndCurrency);

/** Whether the core holds a whole connection (site, e-mail and token all set). */
export const hasWholeConnection = (c: JiraConfig): boolean => c.baseUrl !== "" && c.email !== "" && c.apiToken !== "";
