// All six views stay mounted; a change of view slides the old one out and the new one in.
import Box from "@mui/joy/Box";
import { memo, useEffect, useRef, useState, type ReactNode } from "react";
import { ViewActiveContext } from "../../hooks/view-active";
import { ensurePageTransitions, SETTLE_MS, slideAnimation } from "../../shared/page-transitions";
import { VIEW_ORDER, type ViewId } from "./views";

export type ViewPhase = { kind: "idle" } | { kind: "entering" | "exiting"; dir: "down" | "up" };

export interface ViewSwitcherProps {
  view: ViewId;
  pages: Record<ViewId, ReactNode>;
  scrollRefs: Map<ViewId, HTMLElement>;
}

/**
 * A view's content. A hidden view is not rendered again when the shell is (its own state and
 * effects still run): it renders once as it hides and again when it shows.
 */
const ViewPage = memo(
  function ViewPage({ active, children }: { active: boolean; children: ReactNode }) {
    return <ViewActiveContext.Provider value={active}>{children}</ViewActiveContext.Provider>;
  },
  (before, after) => !before.active && !after.active,
);

export function ViewSwitcher({ view, pages, scrollRefs }: ViewSwitcherProps) {
  ensurePageTransitions();
  const [phases, setPhases] = useState<Partial<Record<ViewId, ViewPhase>>>({});
  const [previous, setPrevious] = useState<ViewId>(view);
  const timers = useRef(new Map<ViewId, ReturnType<typeof setTimeout>>());

  if (previous !== view) {
    const dir = VIEW_ORDER.indexOf(view) > VIEW_ORDER.indexOf(previous) ? "down" : "up";
    setPhases((p) => ({ ...p, [previous]: { kind: "exiting", dir }, [view]: { kind: "entering", dir } }));
    setPrevious(view);
  }

  useEffect(() => {
    for (const id of VIEW_ORDER) {
      const phase = phases[id];
      if (!phase || phase.kind === "idle" || timers.current.has(id)) continue;
      timers.current.set(
        id,
        setTimeout(() => {
          timers.current.delete(id);
          setPhases((p) => ({ ...p, [id]: { kind: "idle" } }));
        }, SETTLE_MS),
      );
    }
  }, [phases]);

  useEffect(() => {
    const all = timers.current;
    return () => all.forEach(clearTimeout);
  }, []);

  return (
    <Box sx={{ position: "relative", flex: 1, minHeight: 0 }}>
      {VIEW_ORDER.map((id) => {
        const phase = phases[id] ?? { kind: "idle" };
        const current = id === view;
        const exiting = phase.kind === "exiting";
        const animation = phase.kind === "idle" ? undefined : slideAnimation(phase.kind, phase.dir);
        return (
          <Box
            key={id}
            data-view={id}
            data-phase={phase.kind}
            aria-hidden={!current}
            // A hidden view's controls take no focus (a slide inside it may still draw as visible).
            inert={!current}
            ref={(el: HTMLElement | null) => {
              if (el) scrollRefs.set(id, el);
              else scrollRefs.delete(id);
            }}
            sx={{
              position: "absolute",
              inset: 0,
              overflow: "auto",
              px: 2,
              pb: 2,
              bgcolor: "background.body",
              zIndex: current ? 2 : exiting ? 1 : 0,
              visibility: current || exiting ? "visible" : "hidden",
              pointerEvents: current ? "auto" : "none",
              transform: current || exiting ? undefined : "translateX(-9999px)",
              animation,
            }}
          >
            <ViewPage active={current || exiting}>{pages[id]}</ViewPage>
          </Box>
        );
      })}
    </Box>
  );
}
