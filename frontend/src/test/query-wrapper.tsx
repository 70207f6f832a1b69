import { QueryClientProvider, type QueryClient } from "@tanstack/react-query";
import type { ReactNode } from "react";
import { createWindowQueryClient } from "../hooks/query-client";
import { useSettingsInvalidation } from "../hooks/use-settings-invalidation";
import { ConnectivityProvider } from "../offline/connectivity";
import { ToastProvider } from "../shared/components/toast";

/** What the main window mounts once (MainRoot): its queries follow the core's settings events. */
export function MainWindowFollowers() {
  useSettingsInvalidation("main");
  return null;
}

/** A main-window query client and the providers the data hooks read. */
export function queryWrapper(client: QueryClient = createWindowQueryClient("main")) {
  const wrapper = ({ children }: { children: ReactNode }) => (
    <QueryClientProvider client={client}>
      <MainWindowFollowers />
      <ConnectivityProvider>
        <ToastProvider>{children}</ToastProvider>
      </ConnectivityProvider>
    </QueryClientProvider>
  );
  return { client, wrapper };
}
