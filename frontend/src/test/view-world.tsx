// A main-window view as the shell mounts it: theme, query client, connectivity, toasts, the
// signed-in session and the shared configuration, against the fake core and the fake backend.
import { QueryClientProvider, type QueryClient } from "@tanstack/react-query";
import { render } from "@testing-library/react";
import type { ReactElement } from "react";
import { signInWithEmail } from "../api/account";
import { createBackendClient, setBackendClient } from "../api/backend";
import { udsReady } from "../api/uds";
import { AuthProvider } from "../auth/auth-provider";
import { UserConfigProvider } from "../auth/user-config-provider";
import { createWindowQueryClient } from "../hooks/query-client";
import { ConnectivityProvider } from "../offline/connectivity";
import { ToastProvider } from "../shared/components/toast";
import { ThemeRoot } from "../theme/theme-root";
import { FakeBackend, memoryStorage } from "./fake-backend";
import { FakeCore } from "./fake-core";
import { MainWindowFollowers } from "./query-wrapper";

export interface ViewWorld {
  backend: FakeBackend;
  /** A fresh core for each case, with a current user. */
  freshCore(): FakeCore;
  /** Mounts a view; `client` is its window's query client. */
  mount(ui: ReactElement): ReturnType<typeof render> & { client: QueryClient };
  stop(): Promise<void>;
}

export async function startViewWorld(displayName = "Ann Example"): Promise<ViewWorld> {
  await udsReady;
  const backend = await new FakeBackend().start();
  backend.addUser("me@example.com", "pw");
  setBackendClient(createBackendClient({ url: backend.url, key: "anon" }, memoryStorage()));
  await signInWithEmail("me@example.com", "pw");
  return {
    backend,
    freshCore() {
      const core = new FakeCore().install();
      core.handle("get_current_user", () => ({ accountId: core.accountId, displayName, avatarDataUrl: null }));
      core.handle("get_my_open_issues", () => []);
      for (const rows of backend.tables.values()) rows.length = 0;
      return core;
    },
    mount(ui) {
      const client = createWindowQueryClient("main");
      const view = render(
        <ThemeRoot page="main">
          <QueryClientProvider client={client}>
            <MainWindowFollowers />
            <ConnectivityProvider>
              <ToastProvider>
                <AuthProvider>
                  <UserConfigProvider>{ui}</UserConfigProvider>
                </AuthProvider>
              </ToastProvider>
            </ConnectivityProvider>
          </QueryClientProvider>
        </ThemeRoot>,
      );
      return { ...view, client };
    },
    async stop() {
      setBackendClient(undefined);
      await backend.stop();
    },
  };
}
