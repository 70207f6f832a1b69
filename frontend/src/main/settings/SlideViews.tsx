// Views that all stay mounted: the active one is shown, a change slides the old one out and the
// new one in (240 ms), and 260 ms later every view is idle again.
import Box from "@mui/joy/Box";
import { useEffect, useRef, useState, type ReactNode } from "react";
import { ensureKeyframes } from "../shell/ViewSwitcher";

const CURVE = "cubic-bezier(0.25,1,0.5,1)";
export type SlideDirection = "up" | "down" | "left" | "right";
type Phase = { kind: "idle" } | { kind: "entering" | "exiting"; direction: SlideDirection };

const FRAMES: Record<SlideDirection, { enter: string; exit: string }> = {
  down: { enter: "pt-enter-up", exit: "pt-exit-up" },
  up: { enter: "pt-enter-down", exit: "pt-exit-down" },
  left: { enter: "pt-enter-left", exit: "pt-exit-left" },
  right: { enter: "pt-enter-right", exit: "pt-exit-right" },
};

export function SlideViews<K extends string>({
  active,
  views,
  directionOf,
  scrolls = false,
}: {
  active: K;
  views: Record<K, ReactNode>;
  /** The direction of a change from one view to another. */
  directionOf: (from: K, to: K) => SlideDirection;
  /** Whether each view scrolls on its own within the box. */
  scrolls?: boolean;
}) {
  ensureKeyframes();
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
    const timer = setTimeout(() => setPhases({}), 260);
    return () => clearTimeout(timer);
  }, [active, directionOf]);

  return (
    <Box sx={{ position: "relative", height: scrolls ? "100%" : "auto", overflow: "hidden" }}>
      {(Object.keys(views) as K[]).map((key) => {
        const phase = phases[key] ?? { kind: "idle" };
        const current = key === active;
        const animation =
          phase.kind === "idle"
            ? "none"
            : `${FRAMES[phase.direction][phase.kind === "entering" ? "enter" : "exit"]} 240ms ${CURVE} both`;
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
              zIndex: current ? 2 : phase.kind === "exiting" ? 1 : 0,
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
