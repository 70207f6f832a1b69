// The four palettes mixed from colour tokens.
import { mixHex, readableOn } from "./colour";
import { oruColorSchemes } from "./handmade";
import type { AccentGroup, ColorScheme, ColorSchemes, Hex, NeutralGroup, PaletteTokens } from "./types";

export function accentRange(a: Hex, bg: Hex, tint: Hex, txt: Hex, secondary = false): AccentGroup {
  const softBg = mixHex(a, tint, secondary ? 0.12 : 0.08);
  return {
    "50": mixHex(a, bg, 0.1),
    "100": mixHex(a, bg, 0.18),
    "200": mixHex(a, bg, 0.3),
    "300": mixHex(a, bg, 0.48),
    "400": mixHex(a, bg, 0.72),
    "500": a,
    "600": mixHex(txt, a, 0.22),
    "700": mixHex(txt, a, 0.42),
    "800": mixHex(txt, a, 0.62),
    "900": mixHex(txt, a, 0.82),
    solidBg: a,
    solidHoverBg: mixHex(a, bg, 0.86),
    solidActiveBg: mixHex(a, bg, 0.74),
    solidColor: readableOn(a),
    softBg,
    softHoverBg: mixHex(a, tint, secondary ? 0.18 : 0.14),
    softActiveBg: mixHex(a, tint, secondary ? 0.26 : 0.24),
    softColor: a,
    plainColor: a,
    plainHoverBg: secondary ? softBg : tint,
    outlinedBorder: mixHex(a, tint, 0.35),
    outlinedColor: a,
    outlinedHoverBg: secondary ? softBg : tint,
  };
}

export function neutralRange(t: PaletteTokens, dark: boolean): NeutralGroup {
  const S = t.textSecondary;
  const P = t.textPrimary;
  const U = t.surfaceAlt;
  return {
    "50": dark ? t.sidebar : mixHex(U, t.surface, 0.25),
    "100": dark ? t.background : U,
    "200": U,
    "300": mixHex(S, U, dark ? 0.35 : 0.28),
    "400": mixHex(S, U, dark ? 0.55 : 0.48),
    "500": S,
    "600": mixHex(P, S, 0.32),
    "700": mixHex(P, S, 0.55),
    "800": mixHex(P, S, 0.78),
    "900": P,
    plainColor: S,
    plainHoverBg: U,
    plainHoverColor: P,
    plainActiveBg: mixHex(S, U, 0.22),
    softBg: U,
    softHoverBg: mixHex(S, U, 0.18),
    softColor: P,
    softActiveColor: P,
    softActiveBg: mixHex(S, U, 0.26),
    outlinedColor: P,
    outlinedBorder: mixHex(S, U, 0.2),
    outlinedHoverBg: U,
    outlinedHoverBorder: S,
    outlinedActiveBg: mixHex(S, U, 0.24),
  };
}

export function schemeFromTokens(t: PaletteTokens, dark: boolean): ColorScheme {
  const status = dark ? oruColorSchemes.dark : oruColorSchemes.light;
  return {
    primary: accentRange(t.primary, t.background, t.surfaceAlt, t.textPrimary),
    secondary: accentRange(t.secondary, t.background, t.background, t.textPrimary, true),
    neutral: neutralRange(t, dark),
    success: status.success,
    warning: status.warning,
    danger: status.danger,
    background: {
      body: t.background,
      surface: t.surface,
      popup: t.surface,
      level1: t.surfaceAlt,
      level2: mixHex(t.textSecondary, t.surfaceAlt, 0.18),
      level3: mixHex(t.textSecondary, t.surfaceAlt, 0.3),
      ...(t.input ? { input: t.input } : {}),
      sidebar: t.sidebar,
    },
    text: {
      primary: t.textPrimary,
      secondary: t.textSecondary,
      tertiary: mixHex(t.textSecondary, t.background, dark ? 0.7 : 0.82),
    },
    divider: mixHex(t.textSecondary, t.surfaceAlt, dark ? 0.18 : 0.22),
  };
}

export function schemesFromTokens(light: PaletteTokens, dark: PaletteTokens): ColorSchemes {
  return { light: schemeFromTokens(light, false), dark: schemeFromTokens(dark, true) };
}

const auroraLight: PaletteTokens = {
  sidebar: "#1A2E2B",
  background: "#F0F7F5",
  surface: "#FFFFFF",
  surfaceAlt: "#D0E8E4",
  primary: "#009E82",
  secondary: "#C07A10",
  textPrimary: "#1A3330",
  textSecondary: "#4A7570",
};

const auroraDark: PaletteTokens = {
  sidebar: "#0C1614",
  background: "#131E1C",
  surface: "#1A2E2B",
  surfaceAlt: "#1E3330",
  primary: "#00C9A7",
  secondary: "#E8A020",
  textPrimary: "#E2F0ED",
  textSecondary: "#7A9E99",
};

const sakuraLight: PaletteTokens = {
  sidebar: "#2A1832",
  background: "#FDF0F5",
  surface: "#FFFFFF",
  surfaceAlt: "#F0D8E8",
  primary: "#C04070",
  secondary: "#3A70C0",
  textPrimary: "#28103A",
  textSecondary: "#704888",
};

const sakuraDark: PaletteTokens = {
  sidebar: "#120F18",
  background: "#1A1520",
  surface: "#231832",
  surfaceAlt: "#2A1F38",
  primary: "#E879A0",
  secondary: "#6B9FE4",
  textPrimary: "#F0E6F5",
  textSecondary: "#9080AA",
};

const cyberLight: PaletteTokens = {
  sidebar: "#161D30",
  background: "#F4F6F0",
  surface: "#FFFFFF",
  surfaceAlt: "#DCE8C8",
  primary: "#6AAB00",
  secondary: "#8030D0",
  textPrimary: "#1A2010",
  textSecondary: "#506040",
};

const cyberDark: PaletteTokens = {
  sidebar: "#0B0F18",
  background: "#111520",
  surface: "#161D30",
  surfaceAlt: "#1A2035",
  input: "#1B2138",
  primary: "#A3E635",
  secondary: "#A855F7",
  textPrimary: "#E8F0D8",
  textSecondary: "#6A7A90",
};

const nordicLight: PaletteTokens = {
  sidebar: "#122030",
  background: "#EEF7FA",
  surface: "#FFFFFF",
  surfaceAlt: "#C8E8F0",
  primary: "#0AA8C0",
  secondary: "#C8960A",
  textPrimary: "#0A2030",
  textSecondary: "#286878",
};

const nordicDark: PaletteTokens = {
  sidebar: "#091318",
  background: "#0E1A22",
  surface: "#122030",
  surfaceAlt: "#152330",
  input: "#162534",
  primary: "#22D3EE",
  secondary: "#F5C842",
  textPrimary: "#DFF4F8",
  textSecondary: "#5A8898",
};

export const auroraBorealColorSchemes = schemesFromTokens(auroraLight, auroraDark);
export const sakuraNightColorSchemes = schemesFromTokens(sakuraLight, sakuraDark);
export const cyberLimeColorSchemes = schemesFromTokens(cyberLight, cyberDark);
export const nordicFjordColorSchemes = schemesFromTokens(nordicLight, nordicDark);
