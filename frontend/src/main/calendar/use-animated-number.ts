import { useEffect, useRef, useState } from "react";

export const COUNT_MS = 900;
const FRAME_GAP_MS = 1000 / 24;

/**
 * The number to show while it counts towards `target` over 900 ms, from whatever is shown now.
 * It renders at most 24 times a second; a target of 0 shows at once.
 */
export function useAnimatedNumber(target: number): number {
  const [shown, setShown] = useState(target);
  const shownRef = useRef(target);

  useEffect(() => {
    const show = (value: number) => {
      shownRef.current = value;
      setShown(value);
    };
    if (target === 0) {
      show(0);
      return;
    }
    const from = shownRef.current;
    if (from === target) return;
    let frame = 0;
    let started: number | null = null;
    let lastShown = -Infinity;
    const step = (now: number) => {
      started ??= now;
      const progress = Math.min((now - started) / COUNT_MS, 1);
      if (progress >= 1 || now - lastShown >= FRAME_GAP_MS) {
        lastShown = now;
        show(Math.round(from + progress * (target - from)));
      }
      if (progress < 1) frame = requestAnimationFrame(step);
    };
    frame = requestAnimationFrame(step);
    return () => cancelAnimationFrame(frame);
  }, [target]);

  return shown;
}
