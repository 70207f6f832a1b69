import { QueryClientProvider, type QueryClient } from "@tanstack/react-query";
import { ConnectivityProvider } from "../offline/connectivity";
import { ErrorBoundary } from "../shared/components/ErrorBoundary";
import { ToastProvider } from "../shared/components/Toast";
import { ThemeRoot } from "../theme/ThemeRoot";
import { PopoverRoot } from "./PopoverRoot";

/** The popover page's stack, outermost first: its query cache, connectivity, theme, toasts, error boundary. */
export function PopoverPage({ client }: { client: QueryClient }) {
  return (
    <QueryClientProvider client={client}>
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
  );
}
