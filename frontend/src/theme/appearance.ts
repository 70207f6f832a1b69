// The writers of the palette and the colour mode. Every change reaches the other views of this
// window (the "palette-change" event and a "storage" event of its own) and the other window
// (the browser's storage event).
import { useColorScheme } from "@mui/joy/styles";
import { useCallback } from "react";
import { setAppIcon } from "../api/commands";
import { DEFAULT_PALETTE } from "./palettes";
import {
  dispatchPaletteChange,
  effectiveDark,
  MODE_STORAGE_KEY,
  PALETTE_STORAGE_KEY,
  storedMode,
  storedPalette,
  type ColourMode,
} from "./storage";

// Views of this window follow "palette-change"; the theme roots of both windows follow "storage".
function announcePalette(key: string): void {
  dispatchPaletteChange(key);
  window.dispatchEvent(new StorageEvent("storage", { key: PALETTE_STORAGE_KEY, newValue: key }));
}

const currentModeText = (): ColourMode => (localStorage.getItem(MODE_STORAGE_KEY) ? storedMode() : "system");

/** A palette the user chose: stored, the icon follows, and every view is told. */
export function choosePalette(key: string): void {
  localStorage.setItem(PALETTE_STORAGE_KEY, key);
  const mode = currentModeText();
  setAppIcon(key, effectiveDark(mode), mode).catch(() => undefined);
  announcePalette(key);
}

/** A palette that arrived from another device: written the same way, the icon left as it is. */
export function applyRemotePalette(key: string): void {
  localStorage.setItem(PALETTE_STORAGE_KEY, key);
  announcePalette(key);
}

/** Signing out: the appearance returns to its defaults. */
export function resetAppearance(): void {
  localStorage.removeItem(PALETTE_STORAGE_KEY);
  localStorage.removeItem(MODE_STORAGE_KEY);
  dispatchPaletteChange(DEFAULT_PALETTE);
}

/** The mode writer: the mode provider stores "joy-mode", then the icon follows. */
export function useChooseMode(): (mode: ColourMode, options?: { remote?: boolean }) => void {
  const { setMode } = useColorScheme();
  return useCallback(
    (mode, options) => {
      setMode(mode);
      if (!options?.remote) setAppIcon(storedPalette(), effectiveDark(mode), mode).catch(() => undefined);
    },
    [setMode],
  );
}
