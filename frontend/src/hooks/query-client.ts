// One query client per window. Queries reach the local core, which answers with or without a
// network, so the first attempt always runs ("offlineFirst"); in the library's "online" mode every
// query would pause whenever the browser believes it is offline.
import { QueryClient } from "@tanstack/react-query";

export const MAIN_STALE_MS = 30_000;
export const POPOVER_STALE_MS = 5_000;

export function createWindowQueryClient(page: "main" | "popover"): QueryClient {
  return new QueryClient({
    defaultOptions: {
      queries: {
        retry: 1,
        staleTime: page === "main" ? MAIN_STALE_MS : POPOVER_STALE_MS,
        networkMode: "offlineFirst",
      },
      mutations: { networkMode: "offlineFirst" },
    },
  });
}
