import * as Sentry from "@sentry/react";
import { version as reactVersion } from "react";
import { APP_RELEASE } from "../../shared/build-info";
import { scrubBreadcrumb, scrubEvent } from "./scrub";

// The endpoint is configuration of the build (the project endpoint the core reports to).
const ENDPOINT: string = import.meta.env.VITE_QUILLO_CRASH_DSN ?? "";

let started = false;

export interface CrashReportingOptions {
  dsn?: string;
  transport?: Sentry.BrowserOptions["transport"];
}

/** Starts the page's crash-report client once; later calls do nothing. */
export function initCrashReporting(options: CrashReportingOptions = {}): void {
  if (started) return;
  started = true;
  Sentry.init({
    dsn: options.dsn ?? ENDPOINT,
    ...(options.transport ? { transport: options.transport } : {}),
    release: APP_RELEASE,
    environment: "production",
    tracesSampleRate: 0.1,
    // No personal data is collected on its own: no user fields, cookies, headers, bodies or queries.
    dataCollection: { userInfo: false, cookies: false, httpHeaders: false, httpBodies: [], urlQueryParams: false },
    integrations: [Sentry.browserTracingIntegration()],
    beforeBreadcrumb: (breadcrumb) => scrubBreadcrumb(breadcrumb),
    beforeSend: (event) => scrubEvent(event),
  });
  Sentry.setContext("react", { version: reactVersion });
}

export function setCrashUser(user: { id: string; email?: string | null } | null): void {
  if (!user) {
    Sentry.setUser(null);
    return;
  }
  Sentry.setUser(user.email ? { id: user.id, email: user.email } : { id: user.id });
}

/** The error boundary's reporter in the main window: one event with the component stack. */
export function reportRenderError(error: unknown, componentStack: string): void {
  Sentry.captureException(error, { contexts: { react: { componentStack } } });
}
