// Views that all stay mounted: the active one is shown, a change slides the old one out and the
// new one in (240 ms), and 260 ms later every view is idle again.
import Box from "@mui/joy/Box";
import { useEffect, useRef, useState, type ReactNode } from "react";
import { ensurePageTransitions, SETTLE_MS, slideAnimation, type SlideDirection } from "../../shared/page-transitions";

export type { SlideDirection };
type Phase = { kind: "idle" } | { kind: "entering" | "exiting"; direction: SlideDirection };

export function SlideViews<K extends string>({
  active,
  views,
  directionOf,
  scrolls = false,
  leavingOnTop = false,
}: {
  active: K;
  views: Record<K, ReactNode>;
  /** The direction of a change from one view to another. */
  directionOf: (from: K, to: K) => SlideDirection;
  /** Whether each view scrolls on its own within the box. */
  scrolls?: boolean;
  /** Whether the view that leaves is laid over the one that arrives (else under it). */
  leavingOnTop?: boolean;
}) {
  ensurePageTransitions();
  const [phases, setPhases] = useState<Partial<Record<K, Phase>>>({});
  const previous = useRef(active);
  useEffect(() => {
    const old = previous.current;
    if (old === active) return;
    previous.current = active;
    const direction = directionOf(old, active);
    setPhases({ [old]: { kind: "exiting", direction }, [active]: { kind: "entering", direction } } as Partial<
      Record<K, Phase>
    >);
    const timer = setTimeout(() => setPhases({}), SETTLE_MS);
    return () => clearTimeout(timer);
  }, [active, directionOf]);

  return (
    <Box sx={{ position: "relative", height: scrolls ? "100%" : "auto", overflow: "hidden" }}>
      {(Object.keys(views) as K[]).map((key) => {
        const phase = phases[key] ?? { kind: "idle" };
        const current = key === active;
        const animation = phase.kind === "idle" ? "none" : slideAnimation(phase.kind, phase.direction);
        const shown = current || phase.kind === "exiting";
        return (
          <Box
            key={key}
            data-slide-view={key}
            aria-hidden={!current}
            inert={!current}
            sx={{
              position: current && !scrolls ? "relative" : "absolute",
              inset: current && !scrolls ? undefined : 0,
              left: shown ? undefined : -99999,
              visibility: shown ? "visible" : "hidden",
              pointerEvents: current ? "auto" : "none",
              zIndex: current ? (leavingOnTop ? 1 : 2) : phase.kind === "exiting" ? (leavingOnTop ? 2 : 1) : 0,
              overflowY: scrolls ? "auto" : "visible",
              animation,
            }}
          >
            {views[key]}
          </Box>
        );
      })}
    </Box>
  );
}
