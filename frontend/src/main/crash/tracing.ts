// The crash-report client's tracing (the page load, navigations, requests and web vitals), in a
// chunk of its own that the client loads once it has started.
export { browserTracingIntegration } from "@sentry/react";
