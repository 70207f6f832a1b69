import { QueryClientProvider, type QueryClient } from "@tanstack/react-query";
import { ConnectivityProvider } from "../offline/connectivity";
import { ErrorBoundary } from "../shared/components/error-boundary";
import { ToastProvider } from "../shared/components/toast";
import { ThemeRoot } from "../theme/theme-root";
import { POPOVER_FOOTER_PX } from "./popover-content";
import { PopoverRoot } from "./popover-root";

/** The notices stand this far above the footer's buttons. */
const NOTICE_GAP_PX = 12;

/** The popover page's stack, outermost first: its query cache, connectivity, theme, toasts, error boundary. */
export function PopoverPage({ client }: { client: QueryClient }) {
  return (
    <QueryClientProvider client={client}>
      <ConnectivityProvider>
        <ThemeRoot page="popover">
          <ToastProvider bottomInset={POPOVER_FOOTER_PX + NOTICE_GAP_PX}>
            <ErrorBoundary compact>
              <PopoverRoot />
            </ErrorBoundary>
          </ToastProvider>
        </ThemeRoot>
      </ConnectivityProvider>
    </QueryClientProvider>
  );
}
