import Box from "@mui/joy/Box";
import Button from "@mui/joy/Button";
import Divider from "@mui/joy/Divider";
import Typography from "@mui/joy/Typography";
import { useEffect, type ReactNode } from "react";
import { hideTrayPopover } from "../api/commands";
import { QuilloLogoFull } from "../shared/components/logo";
import type { MainView } from "../shared/types";
import { GearIcon } from "../shared/components/icons";
import { OpenIcon, QuitIcon } from "./icons";
import { IssueSections } from "./issue-sections";
import { TimerCard } from "./timer-card";
import { usePopover } from "./use-popover";
import { goalLine, type PopoverView } from "./view-model";

function GoalLine({ view, onOpen }: { view: PopoverView; onOpen: () => void }) {
  const line = goalLine(view);
  if (!line) return null;
  const tone = line.reached ? "success" : "secondary";
  return (
    <Box
      component="button"
      type="button"
      aria-label={`Today goal ${line.label}`}
      onClick={onOpen}
      sx={{
        all: "unset",
        cursor: "pointer",
        display: "flex",
        flexDirection: "column",
        gap: 0.5,
        minWidth: 120,
        "&:focus-visible": { outline: "2px solid var(--joy-palette-focusVisible)", outlineOffset: 2 },
      }}
    >
      <Box sx={{ display: "flex", justifyContent: "space-between", gap: 1 }}>
        <Typography level="body-xs">Today goal</Typography>{" "}
        <Typography
          data-testid="goal-value"
          data-tone={tone}
          level="body-xs"
          sx={{ fontWeight: 600, color: `${tone}.plainColor`, transition: "color 300ms" }}
        >
          {line.label}
        </Typography>
      </Box>
      <Box
        sx={{
          height: 4,
          borderRadius: 2,
          bgcolor: `${tone}.softBg`,
          overflow: "hidden",
          transition: "background-color 300ms",
        }}
      >
        <Box
          data-testid="goal-fill"
          style={{ width: `${line.fillPercent}%` }}
          sx={{ height: "100%", bgcolor: `${tone}.solidBg`, transition: "width 600ms, background-color 300ms" }}
        />
      </Box>
    </Box>
  );
}

/** The footer's height: its divider, and its row of buttons with their padding. */
export const POPOVER_FOOTER_PX = 45;

const FOOTER: [label: string, icon: ReactNode, target: MainView | "quit"][] = [
  ["Open app", <OpenIcon key="open" />, "timelog"],
  ["Settings", <GearIcon key="settings" />, "settings"],
  ["Quit", <QuitIcon key="quit" />, "quit"],
];

/** Escape hides the window; the page has no context menu of its own. */
function usePageKeys(): void {
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.preventDefault();
      void hideTrayPopover().catch(() => undefined);
    };
    const onMenu = (e: Event) => e.preventDefault();
    window.addEventListener("keydown", onKey);
    window.addEventListener("contextmenu", onMenu, true);
    return () => {
      window.removeEventListener("keydown", onKey);
      window.removeEventListener("contextmenu", onMenu, true);
    };
  }, []);
}

export function PopoverContent() {
  const { view, stopping, pressIssue, stop, open, quit } = usePopover();
  usePageKeys();
  return (
    <Box
      data-testid="popover-root"
      sx={{
        height: "100%",
        boxSizing: "border-box",
        display: "flex",
        flexDirection: "column",
        gap: 1.5,
        pt: 1.5,
        bgcolor: "background.body",
        borderRadius: "14px",
        boxShadow: "lg",
        // The edge against the window behind, where no compositor draws the shadow.
        border: "1px solid",
        borderColor: "divider",
        overflow: "hidden",
      }}
    >
      <Box
        component="header"
        sx={{ px: 1.5, display: "flex", alignItems: "center", justifyContent: "space-between", gap: 1 }}
      >
        <Box
          component="button"
          type="button"
          aria-label="Open Quillo"
          onClick={() => open("timelog")}
          sx={{
            all: "unset",
            cursor: "pointer",
            display: "flex",
            "&:focus-visible": { outline: "2px solid var(--joy-palette-focusVisible)", outlineOffset: 2 },
          }}
        >
          <QuilloLogoFull height={20} />
        </Box>
        <GoalLine view={view} onOpen={() => open("goals")} />
      </Box>
      <TimerCard timer={view.timer} stopping={stopping} onStop={stop} />
      <IssueSections view={view} onPress={pressIssue} />
      <Box component="footer" sx={{ height: POPOVER_FOOTER_PX, boxSizing: "border-box" }}>
        <Divider />
        <Box sx={{ display: "grid", gridTemplateColumns: "1fr 1fr 1fr", gap: 0.5, p: 0.75 }}>
          {FOOTER.map(([label, icon, target]) => (
            <Button
              key={label}
              size="sm"
              variant="plain"
              color="neutral"
              startDecorator={icon}
              sx={{ color: "text.secondary" }}
              onClick={() => (target === "quit" ? quit() : open(target))}
            >
              {label}
            </Button>
          ))}
        </Box>
      </Box>
    </Box>
  );
}
