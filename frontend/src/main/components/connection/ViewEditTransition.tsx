// Two views that stay mounted: the one shown slides in, the other slides out beneath it.
import Box from "@mui/joy/Box";
import Link from "@mui/joy/Link";
import { keyframes } from "@mui/system";
import { useEffect, useRef, useState, type ReactNode } from "react";

export type EditView = "view" | "edit";
type Phase = "idle" | "entering" | "exiting";

const CURVE = "cubic-bezier(0.25,1,0.5,1)";
const FRAMES = {
  "pt-enter-left": keyframes`from { transform: translateX(100%); opacity: 0 } to { transform: none; opacity: 1 }`,
  "pt-enter-right": keyframes`from { transform: translateX(-100%); opacity: 0 } to { transform: none; opacity: 1 }`,
  "pt-exit-left": keyframes`from { transform: none; opacity: 1 } to { transform: translateX(-100%); opacity: 0 }`,
  "pt-exit-right": keyframes`from { transform: none; opacity: 1 } to { transform: translateX(100%); opacity: 0 }`,
};

export function ViewEditTransition({
  activeView,
  views,
}: {
  activeView: EditView;
  views: Record<EditView, ReactNode>;
}) {
  const [phases, setPhases] = useState<Record<EditView, Phase>>({ view: "idle", edit: "idle" });
  const [direction, setDirection] = useState<"left" | "right">("left");
  const previous = useRef(activeView);
  useEffect(() => {
    if (previous.current === activeView) return;
    const old = previous.current;
    previous.current = activeView;
    setDirection(activeView === "edit" ? "left" : "right");
    setPhases({ [old]: "exiting", [activeView]: "entering" } as Record<EditView, Phase>);
    const timer = setTimeout(() => setPhases({ view: "idle", edit: "idle" }), 260);
    return () => clearTimeout(timer);
  }, [activeView]);

  return (
    <Box sx={{ position: "relative", overflow: "hidden", m: "-4px", p: "4px" }}>
      {(Object.keys(views) as EditView[]).map((name) => {
        const phase = phases[name];
        const current = name === activeView;
        const animation =
          phase === "idle"
            ? "none"
            : `${FRAMES[`pt-${phase === "entering" ? "enter" : "exit"}-${direction}`]} 240ms ${CURVE} forwards`;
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
