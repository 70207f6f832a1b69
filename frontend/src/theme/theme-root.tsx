import CssBaseline from "@mui/joy/CssBaseline";
import GlobalStyles from "@mui/joy/GlobalStyles";
import { CssVarsProvider } from "@mui/joy/styles";
import { useEffect, useMemo, useState, type ReactNode } from "react";
import { outfitFont, OUTFIT_FONT_FORMAT } from "./font";
import { DROPDOWN_KEYFRAMES } from "./make-theme";
import { getThemeForPalette } from "./palettes";
import { MODE_STORAGE_KEY, PALETTE_CHANGE_EVENT, PALETTE_STORAGE_KEY, storedPalette } from "./storage";

export type PageKind = "main" | "popover";

const ROOT_RADIUS: Record<PageKind, string> = { main: "20px", popover: "14px" };

function pageStyles(page: PageKind): string {
  return `
@font-face {
  font-family: "Outfit";
  src: url("${outfitFont}") format("${OUTFIT_FONT_FORMAT}");
  font-weight: 100 900;
  font-style: normal;
  font-display: block;
}
${DROPDOWN_KEYFRAMES}
* { user-select: none; -webkit-user-select: none; }
input, textarea, [contenteditable], [contenteditable] * { user-select: text; -webkit-user-select: text; }
html, body, #root { width: 100%; height: 100%; margin: 0; overflow: hidden; background: transparent; }
#root { border-radius: ${ROOT_RADIUS[page]}; overflow: hidden; }
`;
}

/**
 * Gives a page its theme: the stored palette, followed across windows through the storage
 * event (and, in the main window, the "palette-change" event), and the colour mode.
 */
export function ThemeRoot({ page, children }: { page: PageKind; children: ReactNode }) {
  const [palette, setPalette] = useState(storedPalette);

  useEffect(() => {
    const onStorage = (e: StorageEvent) => {
      if (e.key === PALETTE_STORAGE_KEY && e.newValue) setPalette(e.newValue);
    };
    const onPaletteChange = (e: Event) => {
      const detail = (e as CustomEvent<unknown>).detail;
      if (typeof detail === "string") setPalette(detail);
    };
    window.addEventListener("storage", onStorage);
    if (page === "main") window.addEventListener(PALETTE_CHANGE_EVENT, onPaletteChange);
    return () => {
      window.removeEventListener("storage", onStorage);
      window.removeEventListener(PALETTE_CHANGE_EVENT, onPaletteChange);
    };
  }, [page]);

  const theme = useMemo(() => getThemeForPalette(palette), [palette]);
  const styles = useMemo(() => pageStyles(page), [page]);

  return (
    <CssVarsProvider theme={theme} defaultMode="system" modeStorageKey={MODE_STORAGE_KEY}>
      <CssBaseline />
      <GlobalStyles styles={styles} />
      {children}
    </CssVarsProvider>
  );
}
