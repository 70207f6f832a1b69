// Two views that stay mounted: the one shown slides in, the other slides out beneath it.
import Box from "@mui/joy/Box";
import Link from "@mui/joy/Link";
import { useEffect, useRef, useState, type ReactNode } from "react";
import { ensurePageTransitions, SETTLE_MS, slideAnimation } from "../../../shared/page-transitions";

export type EditView = "view" | "edit";
type Phase = "idle" | "entering" | "exiting";

export function ViewEditTransition({
  activeView,
  views,
}: {
  activeView: EditView;
  views: Record<EditView, ReactNode>;
}) {
  ensurePageTransitions();
  const [phases, setPhases] = useState<Record<EditView, Phase>>({ view: "idle", edit: "idle" });
  const [direction, setDirection] = useState<"left" | "right">("left");
  const previous = useRef(activeView);
  useEffect(() => {
    if (previous.current === activeView) return;
    const old = previous.current;
    previous.current = activeView;
    setDirection(activeView === "edit" ? "left" : "right");
    setPhases({ [old]: "exiting", [activeView]: "entering" } as Record<EditView, Phase>);
    const timer = setTimeout(() => setPhases({ view: "idle", edit: "idle" }), SETTLE_MS);
    return () => clearTimeout(timer);
  }, [activeView]);

  return (
    <Box sx={{ position: "relative", overflow: "hidden", m: "-4px", p: "4px" }}>
      {(Object.keys(views) as EditView[]).map((name) => {
        const phase = phases[name];
        const current = name === activeView;
        const animation = phase === "idle" ? "none" : slideAnimation(phase, direction, "forwards");
        return (
          <Box
            key={name}
            aria-hidden={!current}
            sx={
              current
                ? { position: "relative", zIndex: 2, animation }
                : phase === "exiting"
                  ? { position: "absolute", top: 0, left: 4, right: 4, zIndex: 1, pointerEvents: "none", animation }
                  : { position: "absolute", left: -9999, visibility: "hidden" }
            }
          >
            {views[name]}
          </Box>
        );
      })}
    </Box>
  );
}

export function BackLink({ onClick, label = "Back" }: { onClick: () => void; label?: string }) {
  return (
    <Link component="button" type="button" level="body-sm" onClick={onClick}>
      {"← "}
      {label}
    </Link>
  );
}
