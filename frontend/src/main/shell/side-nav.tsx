import Box from "@mui/joy/Box";
import Tooltip from "@mui/joy/Tooltip";
import type { ReactNode } from "react";
import { LogoMark } from "../../shared/components/logo";
import { BarChartIcon, CalendarIcon, ClockIcon, GearIcon, TargetIcon, WifiIcon } from "../components/icons";
import type { ViewId } from "./views";
import { SIDEBAR_COLOUR } from "./sidebar-colour";

const NAV: { view: ViewId; icon: ReactNode; label: string }[] = [
  { view: "timelog", icon: <ClockIcon size={18} />, label: "Time Log" },
  { view: "reports", icon: <BarChartIcon size={18} />, label: "Reports" },
  { view: "calendar", icon: <CalendarIcon size={18} />, label: "Calendar" },
  { view: "goals", icon: <TargetIcon size={18} />, label: "Goals" },
];
const CONNECTION = { view: "connection" as const, icon: <WifiIcon size={18} />, label: "Connection Setup" };
const SETTINGS = { view: "settings" as const, icon: <GearIcon size={18} />, label: "Settings" };

const noDrag = { WebkitAppRegion: "no-drag" } as const;

function NavButton({ item, active, onClick }: { item: (typeof NAV)[number]; active: boolean; onClick: () => void }) {
  return (
    <Tooltip title={item.label} placement="right">
      <Box
        component="button"
        aria-label={item.label}
        aria-current={active ? "page" : undefined}
        onClick={onClick}
        sx={{
          ...noDrag,
          width: 40,
          height: 40,
          borderRadius: "12px",
          border: 0,
          display: "grid",
          placeItems: "center",
          cursor: "pointer",
          color: active ? "primary.500" : "rgba(255,255,255,0.35)",
          bgcolor: active ? "rgba(var(--joy-palette-primary-mainChannel) / 0.15)" : "transparent",
          "&:hover": active ? undefined : { color: "rgba(255,255,255,0.65)", bgcolor: "rgba(255,255,255,0.08)" },
        }}
      >
        {item.icon}
      </Box>
    </Tooltip>
  );
}

export interface SideNavProps {
  view: ViewId;
  onViewChange: (view: ViewId) => void;
  syncWidget: ReactNode;
  jiraConnected?: boolean;
}

export function SideNav({ view, onViewChange, syncWidget, jiraConnected = true }: SideNavProps) {
  const items = jiraConnected ? NAV : [CONNECTION];
  return (
    <Box
      component="nav"
      sx={{
        position: "fixed",
        left: 0,
        top: 0,
        width: 72,
        height: "100vh",
        zIndex: 100,
        pt: "36px",
        boxSizing: "border-box",
      }}
    >
      <Box
        sx={{
          height: "calc(100% - 8px)",
          mx: "8px",
          borderRadius: "20px",
          bgcolor: SIDEBAR_COLOUR,
          display: "flex",
          flexDirection: "column",
          alignItems: "center",
          py: 1,
          gap: 1,
        }}
      >
        <Box
          data-drag-region=""
          sx={{
            WebkitAppRegion: "drag",
            display: "flex",
            flexDirection: "column",
            alignItems: "center",
            gap: 1,
            width: "100%",
          }}
        >
          <Box sx={{ width: 40, height: 40, display: "grid", placeItems: "center" }}>
            <LogoMark size={22} />
          </Box>
          {items.map((item) => (
            <NavButton
              key={item.view}
              item={item}
              active={view === item.view}
              onClick={() => onViewChange(item.view)}
            />
          ))}
        </Box>
        <Box sx={{ flex: 1 }} />
        <NavButton item={SETTINGS} active={view === "settings"} onClick={() => onViewChange("settings")} />
        {syncWidget}
      </Box>
    </Box>
  );
}
