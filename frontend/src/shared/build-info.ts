// Recorded in the page's global object when a module loads, so that the frames of a crash
// report can be matched to this build's source maps.
export const APP_RELEASE = "1.0.9";
export const BUILD_DEBUG_ID: string = __QUILLO_DEBUG_ID__;

const g = globalThis as typeof globalThis & {
  SENTRY_RELEASE?: { id: string };
  _sentryDebugIds?: Record<string, string>;
};
g.SENTRY_RELEASE = { id: APP_RELEASE };
try {
  const stack = new Error().stack;
  if (stack) g._sentryDebugIds = { ...(g._sentryDebugIds ?? {}), [stack]: BUILD_DEBUG_ID };
} catch {
  // Recording is best effort; reports still work without it.
}
