// The main window's app icon follows its appearance: the palette and mode stored when the window
// starts, then each one chosen in this window. The theme only announces a choice; asking the core
// for the icon is this window's part.
import { useEffect } from "react";
import { setAppIcon } from "../../api/commands";
import { setAppearanceChosenListener } from "../../theme/appearance";
import { effectiveDark, MODE_STORAGE_KEY, storedMode, storedPalette, type ColourMode } from "../../theme/storage";

function sendIcon(palette: string, dark: boolean, mode: ColourMode): void {
  setAppIcon(palette, dark, mode).catch(() => undefined);
}

export function AppIconFollower() {
  useEffect(() => {
    const mode = storedMode();
    sendIcon(storedPalette(), effectiveDark(mode), localStorage.getItem(MODE_STORAGE_KEY) ? mode : "system");
    setAppearanceChosenListener(sendIcon);
    return () => setAppearanceChosenListener(null);
  }, []);
  return null;
}
