import "../shared/build-info";
import { QueryClientProvider } from "@tanstack/react-query";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { udsReady } from "../api/uds";
import { AuthProvider } from "../auth/AuthProvider";
import { UserConfigProvider } from "../auth/UserConfigProvider";
import { ConnectivityProvider } from "../offline/connectivity";
import { createWindowQueryClient } from "../hooks/query-client";
import { ErrorBoundary } from "../shared/components/ErrorBoundary";
import { ThemeRoot } from "../theme/ThemeRoot";
import { initCrashReporting, reportRenderError, setCrashUser } from "./crash/crash-reporting";
import { MainRoot } from "./MainRoot";
import { AppIconFollower } from "./shell/AppIconFollower";
import { MainGlobalStyles } from "./shell/MainGlobalStyles";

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
