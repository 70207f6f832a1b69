import { useStoredValue } from "../../hooks/use-stored-value";

export const SHOW_TIMELINE_KEY = "show-timeline";

/** The "show-timeline" setting: on when unset; the settings screen announces changes in this window. */
export function useShowTimeline(): boolean {
  const stored = useStoredValue(SHOW_TIMELINE_KEY);
  return stored === null || stored === "true";
}
