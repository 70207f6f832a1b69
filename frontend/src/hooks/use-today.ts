import { useEffect, useState } from "react";
import { localDayText } from "../shared/helpers";

const localDay = (now = new Date()): string => localDayText(now);

/** Milliseconds until one second after the next local midnight. */
function untilAfterMidnight(now = new Date()): number {
  const next = new Date(now.getFullYear(), now.getMonth(), now.getDate() + 1, 0, 0, 1);
  return next.getTime() - now.getTime();
}

const RECHECK_MS = 60_000;

/**
 * Today's local day as "YYYY-MM-DD". It changes when the day does, also after the machine slept
 * through midnight (focus, visibility and a minute's check catch a timer that fired late), and
 * never within a day, so its users do not render again for nothing.
 */
export function useToday(): string {
  const [today, setToday] = useState(() => localDay());

  useEffect(() => {
    // The updater returns the old text when the day is the same, and React then skips the render.
    const reread = () => setToday((old) => (old === localDay() ? old : localDay()));
    let midnight = 0;
    const armMidnight = () => {
      midnight = window.setTimeout(() => {
        reread();
        armMidnight();
      }, untilAfterMidnight());
    };
    const onVisibility = () => {
      if (document.visibilityState === "visible") reread();
    };
    armMidnight();
    const every = window.setInterval(reread, RECHECK_MS);
    window.addEventListener("focus", reread);
    document.addEventListener("visibilitychange", onVisibility);
    // A day may have passed between the first render and this effect.
    reread();
    return () => {
      window.clearTimeout(midnight);
      window.clearInterval(every);
      window.removeEventListener("focus", reread);
      document.removeEventListener("visibilitychange", onVisibility);
    };
  }, []);

  return today;
}
