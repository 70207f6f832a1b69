// The appearance keys of local storage that both windows share.
import { DEFAULT_PALETTE, type PaletteKey } from "./palettes";

export const PALETTE_STORAGE_KEY = "color-palette";
export const MODE_STORAGE_KEY = "joy-mode";
export const PALETTE_CHANGE_EVENT = "palette-change";

export type ColourMode = "light" | "dark" | "system";

function read(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function storedPalette(): string {
  return read(PALETTE_STORAGE_KEY) || DEFAULT_PALETTE;
}

export function storedMode(): ColourMode {
  const mode = read(MODE_STORAGE_KEY);
  return mode === "light" || mode === "dark" ? mode : "system";
}

export function systemPrefersDark(): boolean {
  try {
    return window.matchMedia("(prefers-color-scheme: dark)").matches;
  } catch {
    return false;
  }
}

export function effectiveDark(mode: ColourMode): boolean {
  return mode === "dark" || (mode === "system" && systemPrefersDark());
}

export function dispatchPaletteChange(key: PaletteKey | string): void {
  window.dispatchEvent(new CustomEvent(PALETTE_CHANGE_EVENT, { detail: key }));
}
