// The core's Jira configuration, for the views that read its rate and currency: always refetched
// when such a view mounts or the window regains focus, and marked stale on every config change.
import { useQuery, useQueryClient } from "@tanstack/react-query";
import * as core from "../api/commands";
import type { JiraConfig } from "../shared/types";
import { QK } from "./query-keys";
import { useCoreEvent } from "./use-core-event";

export interface RateAndCurrency {
  hourlyRate: number | null;
  currency: string | null;
}

// Only the rate and the currency reach the view; the connection's secrets stay out of its props.
const rateAndCurrency = (c: JiraConfig): RateAndCurrency => ({
  hourlyRate: typeof c.hourlyRate === "number" ? c.hourlyRate : null,
  currency: typeof c.currency === "string" ? c.currency : null,
});

export function useRateAndCurrency() {
  const client = useQueryClient();
  useCoreEvent("config-changed", () => void client.invalidateQueries({ queryKey: QK.config }));
  return useQuery({
    queryKey: QK.config,
    queryFn: core.getConfig,
    select: rateAndCurrency,
    staleTime: 0,
    refetchOnMount: "always",
    refetchOnWindowFocus: "always",
  });
}
