// The main window's own title bar (the window has no system one): a strip to drag the window by,
// with minimise, maximise and close at its right end.
import Box from "@mui/joy/Box";
import type { ReactNode } from "react";
import { closeWindow, minimizeWindow, toggleMaximizeWindow } from "../../api/window";

export interface TitleBarProps {
  /** Leaves out the maximise button (the setup wizard's screen). */
  hideMaximize?: boolean;
}

const CLOSE_HOVER = "oklch(60% 0.15 25)";
/** The attribute by which the desktop's page script starts a window drag on a press. */
export const DRAG_REGION = { "data-drag-region": "" } as const;

function WindowButton({
  label,
  onClick,
  danger = false,
  children,
}: {
  label: string;
  onClick: () => void;
  danger?: boolean;
  children: ReactNode;
}) {
  return (
    <Box
      component="button"
      type="button"
      aria-label={label}
      title={label}
      onClick={onClick}
      sx={{
        all: "unset",
        WebkitAppRegion: "no-drag",
        width: 28,
        height: 28,
        borderRadius: "6px",
        display: "grid",
        placeItems: "center",
        cursor: "default",
        color: "var(--joy-palette-text-tertiary)",
        "&:hover": danger
          ? { bgcolor: CLOSE_HOVER, color: "#fff" }
          : { bgcolor: "var(--joy-palette-background-level1)", color: "var(--joy-palette-text-primary)" },
        "&:focus-visible": { outline: "2px solid var(--joy-palette-focusVisible)" },
      }}
    >
      {children}
    </Box>
  );
}

const icon = { width: 12, height: 12, viewBox: "0 0 12 12", fill: "none", "aria-hidden": true } as const;

// A failed window call has nothing to show: the window simply stays as it is.
const quietly = (call: () => Promise<unknown>) => () => void call().catch(() => {});

export function TitleBar({ hideMaximize = false }: TitleBarProps) {
  return (
    <Box
      {...DRAG_REGION}
      sx={{
        WebkitAppRegion: "drag",
        height: 32,
        flexShrink: 0,
        display: "flex",
        alignItems: "center",
        justifyContent: "flex-end",
        gap: "2px",
        pr: "4px",
        cursor: "default",
        userSelect: "none",
      }}
    >
      <WindowButton label="Minimize" onClick={quietly(minimizeWindow)}>
        <svg {...icon}>
          <line x1="2" y1="6" x2="10" y2="6" stroke="currentColor" strokeWidth="2" strokeLinecap="round" />
        </svg>
      </WindowButton>
      {!hideMaximize && (
        <WindowButton label="Maximize" onClick={quietly(toggleMaximizeWindow)}>
          <svg {...icon}>
            <rect x="1" y="1" width="10" height="10" rx="1.5" stroke="currentColor" strokeWidth="1.5" />
          </svg>
        </WindowButton>
      )}
      <WindowButton label="Close" danger onClick={quietly(closeWindow)}>
        <svg {...icon}>
          <path d="M2 2L10 10M10 2L2 10" stroke="currentColor" strokeWidth="1.75" strokeLinecap="round" />
        </svg>
      </WindowButton>
    </Box>
  );
}

export default TitleBar;
