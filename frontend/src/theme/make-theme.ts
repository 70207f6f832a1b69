// Turns a palette's two colour schemes into a complete theme of the component library.
import { extendTheme, type Theme } from "@mui/joy/styles";
import type { CSSObject } from "@emotion/react";
import { withReadableText } from "./readable";
import type { ColorSchemes } from "./types";

// Only names with blanks need quotes; a quoted generic family ("sans-serif") would stop being generic.
const family = (names: string[]) => names.map((n) => (/\s/.test(n) ? `"${n}"` : n)).join(", ");

export const FONT_FAMILY = {
  body: family(["Outfit", "-apple-system", "BlinkMacSystemFont", "SF Pro Text", "system-ui", "sans-serif"]),
  display: family(["Outfit", "-apple-system", "BlinkMacSystemFont", "SF Pro Display", "system-ui", "sans-serif"]),
  code: family(["SFMono-Regular", "Menlo", "Monaco", "Consolas", "Liberation Mono", "Courier New", "monospace"]),
};

export const RADIUS = { xs: "4px", sm: "8px", md: "12px", lg: "16px", xl: "20px" };

const RING = ", 0 0 0 1px rgba(0,0,0,0.02)";
export const SHADOW = {
  xs: "0 1px 2px rgba(0,0,0,0.04)" + RING,
  sm: "0 1px 4px rgba(0,0,0,0.06)" + RING,
  md: "0 4px 12px rgba(0,0,0,0.08)" + RING,
  lg: "0 8px 24px rgba(0,0,0,0.10)" + RING,
  xl: "0 16px 40px rgba(0,0,0,0.12)" + RING,
};

export const dropdownPaperAnimation = "dropdown-paper-in 120ms ease-out both";
export const DROPDOWN_KEYFRAMES =
  "@keyframes dropdown-paper-in { from { opacity: 0; translate: 0 -5px; } to { opacity: 1; translate: 0 0; } }";

type Owner = Record<string, unknown> & {
  size?: string;
  color?: string;
  variant?: string;
  disabled?: boolean;
  loading?: boolean;
};
type StyleArgs = { ownerState: Owner; theme: Theme };

const dark = (theme: Theme) => theme.getColorSchemeSelector("dark");
const mixTransparent = (cssVar: string, percent: number) => `color-mix(in srgb, ${cssVar} ${percent}%, transparent)`;

const BUTTON_SIZES: Record<string, CSSObject> = {
  sm: { fontSize: "0.8125rem", paddingInline: "12px", minHeight: "32px" },
  md: { fontSize: "0.875rem", paddingInline: "16px", minHeight: "38px" },
  lg: { fontSize: "0.9375rem", paddingInline: "20px", minHeight: "44px" },
};

const PLAIN_TEXT_COLOURS = { primary: 1, neutral: 1, danger: 1, success: 1, warning: 1 };
/** A coloured text's shade: the colour's plain text shade, which reads on the page (its main shade may not). */
const textShade = (theme: Theme, colour: string) =>
  (theme.vars.palette as unknown as Record<string, Record<string, string> | undefined>)[colour]?.plainColor;

/** The fill of every input-like field, in both schemes: a faint tint, no border. */
export const fieldFill = (theme: Theme): CSSObject => {
  const darkInput = (theme.colorSchemes.dark.palette.background as { input?: string }).input;
  return {
    borderRadius: theme.vars.radius.sm,
    border: "none",
    background: "rgba(217,224,222,0.2)",
    transition: "background-color 150ms ease",
    [dark(theme)]: {
      background: darkInput ?? mixTransparent(theme.vars.palette.neutral[200], 50),
    },
  };
};

export function makeTheme(given: ColorSchemes): Theme {
  const schemes = withReadableText(given);

  // The look shared by every input-like field.
  const field = (theme: Theme, focusRing: boolean): CSSObject => ({
    ...fieldFill(theme),
    boxShadow: "none",
    ...(focusRing ? { "--Input-focusedThickness": "1.5px", "--Textarea-focusedThickness": "1.5px" } : {}),
    "&::before": { transition: "box-shadow 100ms ease" },
    '&[data-headline-control="true"], &[data-headline-control="true"]:hover, &[data-headline-control="true"]:focus-within':
      {
        background: "transparent",
        boxShadow: "none",
      },
  });

  const listbox = (theme: Theme): CSSObject => ({
    borderRadius: theme.vars.radius.md,
    boxShadow: theme.vars.shadow.md,
    padding: "4px",
    background: theme.vars.palette.background.popup,
    animation: dropdownPaperAnimation,
  });

  const option = (theme: Theme): CSSObject => {
    const p = theme.vars.palette as unknown as Record<string, Record<string, string>>;
    return {
      borderRadius: theme.vars.radius.sm,
      '&[aria-selected="true"]': {
        color: p.secondary.plainColor,
        background: p.secondary.softBg,
        fontWeight: 500,
        "&:hover": { background: p.secondary.softHoverBg },
      },
    };
  };

  return extendTheme({
    colorSchemes: {
      light: { palette: schemes.light },
      dark: { palette: schemes.dark },
    },
    fontFamily: FONT_FAMILY,
    radius: RADIUS,
    shadow: SHADOW,
    components: {
      JoyButton: {
        defaultProps: { size: "sm" },
        styleOverrides: {
          root: ({ ownerState, theme }: StyleArgs) => {
            const colour = (ownerState.color ?? "primary") as "primary";
            const p = theme.vars.palette;
            return {
              borderRadius: theme.vars.radius.sm,
              fontWeight: 500,
              transition: "all 150ms ease",
              ...BUTTON_SIZES[ownerState.size ?? "sm"],
              ...(ownerState.disabled && !ownerState.loading
                ? {
                    "&.Mui-disabled": {
                      opacity: 0.38,
                      color: p.text.secondary,
                      background: p.background.level1,
                      borderColor: "transparent",
                      boxShadow: "none",
                    },
                  }
                : {}),
              ...(ownerState.loading
                ? {
                    "&.Mui-disabled": {
                      opacity: 1,
                      ...(ownerState.variant === "solid" && p[colour] ? { background: p[colour].softBg } : {}),
                    },
                  }
                : {}),
              '&[data-calendar-view-option="true"]': {
                minHeight: "26px",
                paddingInline: "12px",
                borderRadius: theme.vars.radius.sm,
                color: p.text.tertiary,
                fontSize: "0.75rem",
                fontWeight: 500,
                lineHeight: 1,
                background: "transparent",
                boxShadow: "none",
                "&:hover": { color: p.text.secondary, background: p.background.surface },
                '&[aria-pressed="true"]': {
                  color: p.primary.softColor,
                  background: p.primary.softBg,
                  boxShadow: theme.vars.shadow.xs,
                  fontWeight: 650,
                  "&:hover": { background: p.primary.softHoverBg },
                },
                [dark(theme)]: {
                  "&:hover": { background: mixTransparent(p.neutral[200], 42) },
                  '&[aria-pressed="true"]': {
                    background: p.primary.softBg,
                    boxShadow: "0 0 0 1px rgba(255,255,255,0.05)",
                  },
                },
              },
            } as CSSObject;
          },
        },
      },
      JoyIconButton: {
        defaultProps: { size: "sm" },
        styleOverrides: {
          root: ({ theme }: StyleArgs) => ({ borderRadius: theme.vars.radius.md, transition: "all 150ms ease" }),
        },
      },
      JoyInput: {
        defaultProps: { size: "sm" },
        styleOverrides: {
          root: ({ theme }: StyleArgs) => ({
            ...field(theme, true),
            "&.Mui-disabled": { opacity: 0.5 },
          }),
          input: ({ theme }: StyleArgs) => ({
            color: theme.vars.palette.text.primary,
            "&::-webkit-calendar-picker-indicator": { opacity: 0.4, cursor: "pointer" },
            "&::selection": { background: theme.vars.palette.primary[500], color: "#ffffff" },
            "&::-webkit-datetime-edit-hour-field:focus, &::-webkit-datetime-edit-minute-field:focus, &::-webkit-datetime-edit-second-field:focus, &::-webkit-datetime-edit-ampm-field:focus, &::-webkit-datetime-edit-day-field:focus, &::-webkit-datetime-edit-month-field:focus, &::-webkit-datetime-edit-year-field:focus":
              {
                background: theme.vars.palette.primary[500],
                color: theme.vars.palette.primary.solidColor,
                borderRadius: "2px",
              },
          }),
        },
      },
      JoyTextarea: {
        defaultProps: { size: "sm" },
        styleOverrides: { root: ({ theme }: StyleArgs) => field(theme, true) },
      },
      JoyAutocomplete: {
        defaultProps: { size: "sm" },
        styleOverrides: {
          root: ({ theme }: StyleArgs) => field(theme, true),
          clearIndicator: ({ theme }: StyleArgs) => ({
            borderRadius: theme.vars.radius.sm,
            transition: "background-color 150ms ease, color 150ms ease",
            "& svg": { width: "14px", height: "14px" },
          }),
          listbox: ({ theme }: StyleArgs) => listbox(theme),
          option: ({ theme }: StyleArgs) => option(theme),
        },
      },
      JoyChip: {
        defaultProps: { size: "sm" },
        styleOverrides: {
          root: ({ theme }: StyleArgs) => ({
            borderRadius: theme.vars.radius.sm,
            fontWeight: 500,
            transition: "background-color 0.15s ease, color 0.15s ease, border-color 0.15s ease",
          }),
        },
      },
      JoyCard: {
        styleOverrides: {
          root: ({ theme }: StyleArgs) => ({
            borderRadius: theme.vars.radius.lg,
            boxShadow: theme.vars.shadow.sm,
            border: "none",
          }),
        },
      },
      JoySheet: {
        styleOverrides: {
          root: ({ ownerState, theme }: StyleArgs) => ({
            '&[data-calendar-view-switcher="true"]': {
              display: "inline-flex",
              alignItems: "center",
              justifyContent: "center",
              gap: "3px",
              padding: "3px",
              borderRadius: theme.vars.radius.md,
              background: theme.vars.palette.background.level1,
              boxShadow: "inset 0 0 0 1px rgba(0,0,0,0.03)",
              [dark(theme)]: {
                background: mixTransparent(theme.vars.palette.neutral[200], 32),
                boxShadow: "inset 0 0 0 1px rgba(255,255,255,0.04)",
              },
            },
            ...(ownerState.variant === "outlined"
              ? { borderRadius: theme.vars.radius.lg, borderColor: theme.vars.palette.divider }
              : {}),
            ...(ownerState.variant === "soft" ? { borderRadius: theme.vars.radius.lg } : {}),
          }),
        },
      },
      JoySelect: {
        defaultProps: { size: "sm" },
        styleOverrides: {
          root: ({ theme }: StyleArgs) => field(theme, false),
          listbox: ({ theme }: StyleArgs) => listbox(theme),
        },
      },
      JoyOption: { styleOverrides: { root: ({ theme }: StyleArgs) => option(theme) } },
      JoyModal: { styleOverrides: { backdrop: { backdropFilter: "blur(4px)" } } },
      JoyModalDialog: {
        styleOverrides: {
          root: ({ theme }: StyleArgs) => ({ borderRadius: theme.vars.radius.xl, boxShadow: theme.vars.shadow.xl }),
        },
      },
      JoyDrawer: {
        styleOverrides: {
          content: ({ ownerState, theme }: StyleArgs) => ({
            ...(ownerState.anchor === "right"
              ? {
                  borderRadius: `${theme.vars.radius.xl} 0 0 ${theme.vars.radius.xl}`,
                  boxShadow: "-8px 0 32px rgba(0,0,0,0.12)",
                }
              : {}),
            ...(ownerState.anchor === "left"
              ? { borderRadius: `0 ${theme.vars.radius.xl} ${theme.vars.radius.xl} 0` }
              : {}),
          }),
        },
      },
      JoyMenu: {
        styleOverrides: {
          root: ({ theme }: StyleArgs) => ({
            borderRadius: theme.vars.radius.md,
            boxShadow: theme.vars.shadow.md,
            padding: "4px",
            animation: dropdownPaperAnimation,
          }),
        },
      },
      JoyMenuItem: { styleOverrides: { root: ({ theme }: StyleArgs) => ({ borderRadius: theme.vars.radius.sm }) } },
      JoyTooltip: {
        defaultProps: { size: "sm", enterDelay: 120, enterNextDelay: 40, leaveDelay: 0 },
        styleOverrides: {
          root: ({ theme }: StyleArgs) => ({
            borderRadius: theme.vars.radius.sm,
            background: theme.vars.palette.primary.softBg,
            color: theme.vars.palette.primary.softColor,
            border: `1px solid ${theme.vars.palette.primary[200]}`,
            fontSize: "0.75rem",
            fontWeight: 500,
            boxShadow: "none",
            animation: "tt-fadein 0.15s ease forwards",
            [dark(theme)]: { borderColor: theme.vars.palette.primary[300] },
          }),
        },
      },
      JoyListItemButton: {
        styleOverrides: {
          root: ({ theme }: StyleArgs) => {
            const p = theme.vars.palette;
            return {
              borderRadius: theme.vars.radius.sm,
              transition: "background-color 0.15s ease, color 0.15s ease",
              color: p.text.secondary,
              "&:not(.Mui-selected):hover": { background: p.neutral.plainHoverBg, color: p.neutral.plainHoverColor },
              "&:not(.Mui-selected):active": { background: p.neutral.plainActiveBg, color: p.neutral.plainHoverColor },
              "&.Mui-selected, &.Mui-selected:hover, &.Mui-selected:active": {
                background: p.primary.softBg,
                color: p.primary.softColor,
                fontWeight: 600,
              },
              "&.Mui-selected:hover": { background: p.primary.softHoverBg },
              "&.Mui-selected:active": { background: p.primary.softActiveBg },
            };
          },
        },
      },
      JoySnackbar: {
        styleOverrides: {
          root: ({ theme }: StyleArgs) => ({ borderRadius: theme.vars.radius.lg, boxShadow: theme.vars.shadow.lg }),
        },
      },
      JoyLink: {
        styleOverrides: {
          root: ({ ownerState, theme }: StyleArgs) =>
            ownerState.variant ? {} : { color: textShade(theme, ownerState.color ?? "primary") },
        },
      },
      JoySkeleton: { styleOverrides: { root: { borderRadius: "8px" } } },
      JoyTypography: {
        styleOverrides: {
          root: ({ ownerState, theme }: StyleArgs) => ({
            // A coloured text in its colour's plain text shade, which reads on the page (the main shade may not).
            ...(ownerState.color && !ownerState.variant && ownerState.color in PLAIN_TEXT_COLOURS
              ? { color: textShade(theme, ownerState.color) }
              : {}),
            ...(ownerState.level === "title-lg" ? { [dark(theme)]: { color: theme.vars.palette.neutral[700] } } : {}),
          }),
        },
      },
    },
  });
}
