import { useEffect, useState } from "react";
import { PALETTE_CHANGE_EVENT, storedPalette } from "./storage";

/** The current palette key of this window: the stored one, then every "palette-change". */
export function usePalette(): string {
  const [palette, setPalette] = useState(storedPalette);
  useEffect(() => {
    const onChange = (e: Event) => {
      const detail = (e as CustomEvent<unknown>).detail;
      if (typeof detail === "string") setPalette(detail);
    };
    window.addEventListener(PALETTE_CHANGE_EVENT, onChange);
    return () => window.removeEventListener(PALETTE_CHANGE_EVENT, onChange);
  }, []);
  return palette;
}
