import "../shared/build-info";
import { QueryClientProvider } from "@tanstack/react-query";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { createWindowQueryClient } from "../hooks/query-client";
import { ConnectivityProvider } from "../offline/connectivity";
import { ErrorBoundary } from "../shared/components/ErrorBoundary";
import { ToastProvider } from "../shared/components/Toast";
import { ThemeRoot } from "../theme/ThemeRoot";
import { PopoverRoot } from "./PopoverRoot";

const queryClient = createWindowQueryClient("popover");

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <QueryClientProvider client={queryClient}>
      <ConnectivityProvider>
        <ThemeRoot page="popover">
          <ToastProvider>
            <ErrorBoundary compact>
              <PopoverRoot />
            </ErrorBoundary>
          </ToastProvider>
        </ThemeRoot>
      </ConnectivityProvider>
    </QueryClientProvider>
  </StrictMode>,
);
