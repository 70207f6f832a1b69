// Whether this page is on screen. A hidden window's page (WebKitGTK and the browsers report
// document.visibilityState "hidden" for it) shows nothing, so its polls of the core rest and
// run again the moment it shows; what it shows then is asked for at once, never a poll late.
import { useSyncExternalStore } from "react";

const pageVisible = (): boolean => document.visibilityState !== "hidden";

function followVisibility(onChange: () => void): () => void {
  document.addEventListener("visibilitychange", onChange);
  return () => document.removeEventListener("visibilitychange", onChange);
}

/** Whether the page shows now; renders again when that changes. */
export const usePageVisible = (): boolean => useSyncExternalStore(followVisibility, pageVisible, () => true);

/**
 * Runs `tick` every `ms` while the page shows: once at once (now, if it shows, and each time it
 * shows again), then every `ms` until it is hidden. Answers the function that ends it.
 */
export function everyWhileVisible(tick: () => void, ms: number): () => void {
  let id: ReturnType<typeof setInterval> | null = null;
  const follow = () => {
    if (id !== null) clearInterval(id);
    id = null;
    if (!pageVisible()) return;
    tick();
    id = setInterval(tick, ms);
  };
  follow();
  const unfollow = followVisibility(follow);
  return () => {
    unfollow();
    if (id !== null) clearInterval(id);
  };
}
