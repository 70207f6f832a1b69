import type { Theme } from "@mui/joy/styles";
import {
  auroraBorealColorSchemes,
  cyberLimeColorSchemes,
  nordicFjordColorSchemes,
  sakuraNightColorSchemes,
} from "./derived";
import {
  czechColorSchemes,
  halloweenColorSchemes,
  loveColorSchemes,
  oruColorSchemes,
  quilloColorSchemes,
} from "./handmade";
import { makeTheme } from "./make-theme";
import type { ColorSchemes } from "./types";

export const PALETTE_KEYS = [
  "oru",
  "quillo",
  "love",
  "halloween",
  "czech",
  "aurora",
  "sakura",
  "cyber",
  "nordic",
] as const;
export type PaletteKey = (typeof PALETTE_KEYS)[number];
export type PaletteGroup = "Mono" | "Dual";

export const DEFAULT_PALETTE: PaletteKey = "quillo";

export interface PaletteInfo {
  key: PaletteKey;
  name: string;
  group: PaletteGroup;
  schemes: ColorSchemes;
}

/** In the order the settings screen lists them. */
export const PALETTES: readonly PaletteInfo[] = [
  { key: "oru", name: "ORU", group: "Mono", schemes: oruColorSchemes },
  { key: "quillo", name: "Quillo", group: "Mono", schemes: quilloColorSchemes },
  { key: "love", name: "Love", group: "Mono", schemes: loveColorSchemes },
  { key: "halloween", name: "Halloween", group: "Mono", schemes: halloweenColorSchemes },
  { key: "czech", name: "Czech", group: "Dual", schemes: czechColorSchemes },
  { key: "aurora", name: "Aurora Boreal", group: "Dual", schemes: auroraBorealColorSchemes },
  { key: "sakura", name: "Sakura Night", group: "Dual", schemes: sakuraNightColorSchemes },
  { key: "cyber", name: "Cyber Lime", group: "Dual", schemes: cyberLimeColorSchemes },
  { key: "nordic", name: "Nordic Fjord", group: "Dual", schemes: nordicFjordColorSchemes },
];

export function isPaletteKey(value: unknown): value is PaletteKey {
  return typeof value === "string" && (PALETTE_KEYS as readonly string[]).includes(value);
}

/** Any text that is not a palette key counts as "oru". */
export function paletteOf(key: string | null | undefined): PaletteInfo {
  return PALETTES.find((p) => p.key === key) ?? PALETTES[0];
}

// Built once per page; a palette change only swaps the prebuilt theme.
const THEMES = new Map<PaletteKey, Theme>(PALETTES.map((p) => [p.key, makeTheme(p.schemes)]));

export function getThemeForPalette(key: string | null | undefined): Theme {
  return THEMES.get(paletteOf(key).key)!;
}
