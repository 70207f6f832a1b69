import { addIntegration, captureException, init, setContext, setUser, type BrowserOptions } from "@sentry/react";
import { version as reactVersion } from "react";
import { APP_RELEASE } from "../../shared/build-info";
import { errorMessage } from "../../shared/helpers";
import { scrubBreadcrumb, scrubEvent } from "./scrub";

// The endpoint is configuration of the build (the project endpoint the core reports to).
const ENDPOINT: string = import.meta.env.VITE_QUILLO_CRASH_DSN ?? "";

let started = false;
let tracing: Promise<void> = Promise.resolve();

export interface CrashReportingOptions {
  dsn?: string;
  transport?: BrowserOptions["transport"];
}

/**
 * Starts the page's crash-report client once; later calls do nothing. Errors are reported from
 * here on; the tracing follows in its own chunk, so that the first paint does not wait for it
 * (its page-load span starts at the navigation all the same). Answers when the tracing is set up.
 */
export function initCrashReporting(options: CrashReportingOptions = {}): Promise<void> {
  if (started) return tracing;
  started = true;
  init({
    dsn: options.dsn ?? ENDPOINT,
    ...(options.transport ? { transport: options.transport } : {}),
    release: APP_RELEASE,
    environment: "production",
    tracesSampleRate: 0.1,
    // No personal data is collected on its own: no user fields, cookies, headers, bodies or queries.
    dataCollection: { userInfo: false, cookies: false, httpHeaders: false, httpBodies: [], urlQueryParams: false },
    beforeBreadcrumb: (breadcrumb) => scrubBreadcrumb(breadcrumb),
    beforeSend: (event) => scrubEvent(event),
  });
  setContext("react", { version: reactVersion });
  tracing = import("./tracing").then(
    (m) => addIntegration(m.browserTracingIntegration()),
    (err: unknown) => console.warn("[crash] tracing not started:", errorMessage(err)),
  );
  return tracing;
}

export function setCrashUser(user: { id: string; email?: string | null } | null): void {
  if (!user) {
    setUser(null);
    return;
  }
  setUser(user.email ? { id: user.id, email: user.email } : { id: user.id });
}

/** The error boundary's reporter in the main window: one event with the component stack. */
export function reportRenderError(error: unknown, componentStack: string): void {
  captureException(error, { contexts: { react: { componentStack } } });
}
