import { useEffect, useState } from "react";

export const SHOW_TIMELINE_KEY = "show-timeline";

/** The "show-timeline" setting: on when unset; the settings screen announces changes in this window. */
export function useShowTimeline(): boolean {
  const [shown, setShown] = useState(() => {
    const stored = localStorage.getItem(SHOW_TIMELINE_KEY);
    return stored === null || stored === "true";
  });
  useEffect(() => {
    const onStorage = (e: StorageEvent) => {
      if (e.key === SHOW_TIMELINE_KEY) setShown(e.newValue !== "false");
    };
    window.addEventListener("storage", onStorage);
    return () => window.removeEventListener("storage", onStorage);
  }, []);
  return shown;
}
