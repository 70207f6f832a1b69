// The writers of the palette and the colour mode. Every change reaches the other views of this
// window (the "palette-change" event and a "storage" event of its own) and the other window
// (the browser's storage event). What else follows a choice made here (the app icon) is told by
// the listener that the page above sets.
import { useColorScheme } from "@mui/joy/styles";
import { useCallback } from "react";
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

/** Told of each palette or mode chosen in this window, never of one that came from another device. */
export type AppearanceChosen = (palette: string, dark: boolean, mode: ColourMode) => void;

let chosenListener: AppearanceChosen | null = null;

/** Sets the one listener to choices made in this window (null removes it). */
export function setAppearanceChosenListener(listener: AppearanceChosen | null): void {
  chosenListener = listener;
}

const currentModeText = (): ColourMode => (localStorage.getItem(MODE_STORAGE_KEY) ? storedMode() : "system");

/** A palette the user chose: stored, the listener is told, and every view is told. */
export function choosePalette(key: string): void {
  localStorage.setItem(PALETTE_STORAGE_KEY, key);
  const mode = currentModeText();
  chosenListener?.(key, effectiveDark(mode), mode);
  announcePalette(key);
}

/** A palette that arrived from another device: written the same way, the listener not told. */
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

/** The mode writer: the mode provider stores "joy-mode", then the listener is told. */
export function useChooseMode(): (mode: ColourMode, options?: { remote?: boolean }) => void {
  const { setMode } = useColorScheme();
  return useCallback(
    (mode, options) => {
      setMode(mode);
      if (!options?.remote) chosenListener?.(storedPalette(), effectiveDark(mode), mode);
    },
    [setMode],
  );
}
