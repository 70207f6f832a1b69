import "../shared/build-info";
import { QueryClientProvider } from "@tanstack/react-query";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { udsReady } from "../api/uds";
import { AuthProvider } from "../auth/auth-provider";
import { UserConfigProvider } from "../auth/user-config-provider";
import { ConnectivityProvider } from "../offline/connectivity";
import { createWindowQueryClient } from "../hooks/query-client";
import { ErrorBoundary } from "../shared/components/error-boundary";
import { ThemeRoot } from "../theme/theme-root";
import { initCrashReporting, reportRenderError, setCrashUser } from "./crash/crash-reporting";
import { MainRoot } from "./main-root";
import { AppIconFollower } from "./shell/app-icon-follower";
import { MainGlobalStyles } from "./shell/main-global-styles";

void initCrashReporting();

// The window has no browser context menu anywhere.
document.addEventListener("contextmenu", (e) => e.preventDefault(), { capture: true });

const queryClient = createWindowQueryClient("main");

// Nothing renders before the user-data store has been read (or failed to be).
void udsReady.then(() => {
  createRoot(document.getElementById("root")!).render(
    <StrictMode>
      <QueryClientProvider client={queryClient}>
        <ConnectivityProvider>
          <ThemeRoot page="main">
            <MainGlobalStyles />
            <AppIconFollower />
            <ErrorBoundary report={reportRenderError}>
              <AuthProvider onUserChanged={setCrashUser}>
                <UserConfigProvider>
                  <MainRoot />
                </UserConfigProvider>
              </AuthProvider>
            </ErrorBoundary>
          </ThemeRoot>
        </ConnectivityProvider>
      </QueryClientProvider>
    </StrictMode>,
  );
});
