// Colour scheme records: every colour is "#rrggbb".
export type Hex = string;

type Steps = Record<"50" | "100" | "200" | "300" | "400" | "500" | "600" | "700" | "800" | "900", Hex>;

export interface AccentGroup extends Steps {
  solidBg: Hex;
  solidHoverBg: Hex;
  solidActiveBg: Hex;
  solidColor: Hex;
  softBg: Hex;
  softHoverBg: Hex;
  softActiveBg?: Hex;
  softColor: Hex;
  plainColor: Hex;
  plainHoverBg: Hex;
  outlinedBorder: Hex;
  outlinedColor: Hex;
  outlinedHoverBg: Hex;
}

export interface NeutralGroup extends Steps {
  plainColor?: Hex;
  plainHoverBg?: Hex;
  plainHoverColor?: Hex;
  plainActiveBg?: Hex;
  softBg?: Hex;
  softHoverBg?: Hex;
  softColor?: Hex;
  softActiveColor?: Hex;
  softActiveBg?: Hex;
  outlinedColor?: Hex;
  outlinedBorder?: Hex;
  outlinedHoverBg?: Hex;
  outlinedHoverBorder?: Hex;
  outlinedActiveBg?: Hex;
}

export interface StatusGroup {
  "500": Hex;
  solidBg: Hex;
  solidHoverBg: Hex;
  solidActiveBg?: Hex;
  softBg: Hex;
  softColor: Hex;
  plainColor: Hex;
}

export interface StatusGroups {
  success: StatusGroup;
  warning: StatusGroup;
  danger: StatusGroup;
}

export interface ColorScheme extends StatusGroups {
  primary: AccentGroup;
  secondary: AccentGroup;
  neutral: NeutralGroup;
  background: {
    body: Hex;
    surface: Hex;
    popup: Hex;
    level1: Hex;
    level2: Hex;
    level3: Hex;
    sidebar?: Hex;
    input?: Hex;
  };
  text: { primary: Hex; secondary: Hex; tertiary: Hex };
  divider: Hex;
}

export interface ColorSchemes {
  light: ColorScheme;
  dark: ColorScheme;
}

/** The colour tokens a derived palette is mixed from, one set per brightness. */
export interface PaletteTokens {
  sidebar: Hex;
  background: Hex;
  surface: Hex;
  surfaceAlt: Hex;
  input?: Hex;
  primary: Hex;
  secondary: Hex;
  textPrimary: Hex;
  textSecondary: Hex;
}
