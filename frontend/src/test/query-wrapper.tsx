import { QueryClientProvider, type QueryClient } from "@tanstack/react-query";
import type { ReactNode } from "react";
import { createWindowQueryClient } from "../hooks/query-client";
import { ConnectivityProvider } from "../offline/connectivity";
import { ToastProvider } from "../shared/components/Toast";

/** A main-window query client and the providers the data hooks read. */
export function queryWrapper(client: QueryClient = createWindowQueryClient("main")) {
  const wrapper = ({ children }: { children: ReactNode }) => (
    <QueryClientProvider client={client}>
      <ConnectivityProvider>
        <ToastProvider>{children}</ToastProvider>
      </ConnectivityProvider>
    </QueryClientProvider>
  );
  return { client, wrapper };
}
