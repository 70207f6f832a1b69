import Box from "@mui/joy/Box";
import { useEffect, useRef, useState } from "react";

export const HINT_DELAY_MS = 800;

const CHIPS: [string, string][] = [
  [",", "Settings"],
  ["R", "Refresh"],
  ["I", "Re-index"],
  ["N", "New entry"],
];

export const modifierText = (): string => (navigator.userAgent.toLowerCase().includes("mac") ? "⌘" : "Ctrl");

/** Shown while Ctrl (Cmd) has been held for 800 ms. */
export function ShortcutHint() {
  const [shown, setShown] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => {
    const cancel = () => {
      if (timer.current !== null) clearTimeout(timer.current);
      timer.current = null;
      setShown(false);
    };
    const down = (e: KeyboardEvent) => {
      if (!(e.metaKey || e.ctrlKey) || e.repeat || timer.current !== null) return;
      timer.current = setTimeout(() => setShown(true), HINT_DELAY_MS);
    };
    const up = (e: KeyboardEvent) => {
      if (e.key === "Meta" || e.key === "Control") cancel();
    };
    window.addEventListener("keydown", down);
    window.addEventListener("keyup", up);
    window.addEventListener("blur", cancel);
    return () => {
      window.removeEventListener("keydown", down);
      window.removeEventListener("keyup", up);
      window.removeEventListener("blur", cancel);
      if (timer.current !== null) clearTimeout(timer.current);
    };
  }, []);
  if (!shown) return null;
  const mod = modifierText();
  return (
    <Box
      role="status"
      data-testid="shortcut-hint"
      sx={{
        position: "fixed",
        bottom: 20,
        left: "50%",
        transform: "translateX(-50%)",
        zIndex: 1200,
        pointerEvents: "none",
        display: "flex",
        gap: 1.5,
        px: 1.5,
        py: 1,
        borderRadius: "12px",
        bgcolor: "background.surface",
        boxShadow: "md",
        fontSize: 12,
        animation: "hint-in 180ms ease-out both",
        "@keyframes hint-in": { from: { opacity: 0, transform: "translate(-50%, 12px)" }, to: { opacity: 1 } },
      }}
    >
      {CHIPS.map(([key, label]) => (
        <span key={key}>
          <Box
            component="kbd"
            sx={{
              fontFamily: "monospace",
              px: 0.5,
              borderRadius: "4px",
              border: "1px solid",
              borderColor: "neutral.outlinedBorder",
            }}
          >
            {mod}
            {key}
          </Box>{" "}
          {label}
        </span>
      ))}
    </Box>
  );
}
