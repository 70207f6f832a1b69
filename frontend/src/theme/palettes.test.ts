// @vitest-environment node
import { describe, expect, it } from "vitest";
import { hexToRgb, mixHex, readableOn, rgbToHex } from "./colour";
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
import { DEFAULT_PALETTE, getThemeForPalette, PALETTES, PALETTE_KEYS } from "./palettes";
import type { ColorScheme } from "./types";

const HEX = /^#[0-9a-fA-F]{6}$/;

function colours(value: unknown, path = ""): [string, string][] {
  if (typeof value === "string") return [[path, value]];
  return Object.entries(value as Record<string, unknown>).flatMap(([k, v]) => colours(v, path ? `${path}.${k}` : k));
}

describe("colour arithmetic", () => {
  it.each([
    ["mixHex takes the weight for the first colour", () => mixHex("#009E82", "#F0F7F5", 0.1), "#d8eeea"],
    ["rgbToHex rounds halves up and pads", () => rgbToHex([0.5, 10.49, 255]), "#010aff"],
    ["readableOn just under the threshold is white", () => readableOn("#E879A0"), "#ffffff"],
    ["readableOn above the threshold is dark", () => readableOn("#6B9FE4"), "#08100f"],
  ])("%s", (_name, run, expected) => {
    expect(run()).toBe(expected);
  });

  it("reads upper and lower case alike", () => {
    expect(hexToRgb("#C0c000")).toEqual([192, 192, 0]);
  });
});

describe("derived schemes", () => {
  const aurora = auroraBorealColorSchemes;
  it.each<[string, () => string, string]>([
    ["aurora light primary 50", () => aurora.light.primary["50"], "#d8eeea"],
    ["aurora light primary 400", () => aurora.light.primary["400"], "#43b7a2"],
    ["aurora light primary 600", () => aurora.light.primary["600"], "#068670"],
    ["aurora light primary 900", () => aurora.light.primary["900"], "#15463f"],
    ["aurora light primary softBg", () => aurora.light.primary.softBg, "#bfe2dc"],
    ["aurora light neutral 50", () => aurora.light.neutral["50"], "#f3f9f8"],
    ["aurora light neutral 300", () => aurora.light.neutral["300"], "#aac8c4"],
    ["aurora light background level2", () => aurora.light.background.level2, "#b8d3cf"],
    ["aurora light text tertiary", () => aurora.light.text.tertiary, "#688c88"],
    ["aurora light divider", () => aurora.light.divider, "#b3cfca"],
    ["aurora light secondary softBg", () => aurora.light.secondary.softBg, "#eae8da"],
    ["aurora dark primary 50", () => aurora.dark.primary["50"], "#112f2a"],
    ["aurora dark neutral 50 keeps the sidebar token as written", () => aurora.dark.neutral["50"], "#0C1614"],
    ["aurora dark divider", () => aurora.dark.divider, "#2f4643"],
    ["aurora light primary keeps the token's case", () => aurora.light.primary["500"], "#009E82"],
    ["sakura dark primary solidColor", () => sakuraNightColorSchemes.dark.primary.solidColor, "#ffffff"],
    ["sakura dark secondary solidColor", () => sakuraNightColorSchemes.dark.secondary.solidColor, "#08100f"],
    ["nordic light secondary solidColor", () => nordicFjordColorSchemes.light.secondary.solidColor, "#08100f"],
    ["cyber dark primary solidColor", () => cyberLimeColorSchemes.dark.primary.solidColor, "#08100f"],
    ["cyber dark secondary solidColor", () => cyberLimeColorSchemes.dark.secondary.solidColor, "#ffffff"],
    ["cyber dark input", () => cyberLimeColorSchemes.dark.background.input!, "#1B2138"],
    ["nordic dark input", () => nordicFjordColorSchemes.dark.background.input!, "#162534"],
    ["aurora sidebar", () => aurora.light.background.sidebar!, "#1A2E2B"],
  ])("%s", (_name, read, expected) => {
    expect(read()).toBe(expected);
  });

  // Every weight of every derived scheme is pinned: a change to the derivation shows here.
  it.each([
    ["aurora", auroraBorealColorSchemes],
    ["sakura", sakuraNightColorSchemes],
    ["nordic", nordicFjordColorSchemes],
    ["cyber", cyberLimeColorSchemes],
  ] as const)("keeps every derived value of %s", (_name, schemes) => {
    expect(schemes).toMatchSnapshot();
  });

  it("gives an input background only where the tokens have one", () => {
    const withInput = PALETTES.flatMap((p) =>
      (["light", "dark"] as const).filter((m) => p.schemes[m].background.input).map((m) => `${p.key} ${m}`),
    );
    expect(withInput).toEqual(["cyber dark", "nordic dark"]);
  });

  it("copies the status colours of oru", () => {
    for (const schemes of [
      auroraBorealColorSchemes,
      sakuraNightColorSchemes,
      cyberLimeColorSchemes,
      nordicFjordColorSchemes,
    ]) {
      for (const mode of ["light", "dark"] as const) {
        for (const group of ["success", "warning", "danger"] as const) {
          expect(schemes[mode][group]).toEqual(oruColorSchemes[mode][group]);
        }
      }
    }
  });

  it("derives the variant tokens of the component library, softActiveBg included", () => {
    expect(Object.keys(aurora.light.primary)).toContain("softActiveBg");
    expect(aurora.light.primary.plainHoverBg).toBe("#D0E8E4"); // the tint itself for the primary
    expect(aurora.light.secondary.plainHoverBg).toBe(aurora.light.secondary.softBg);
  });
});

describe("hand-made schemes", () => {
  // A sample of the binding vectors, one per table and palette.
  it.each<[string, ColorScheme, (s: ColorScheme) => string, string]>([
    ["oru light primary 500", oruColorSchemes.light, (s) => s.primary["500"], "#00c0aa"],
    ["quillo light primary solidColor", quilloColorSchemes.light, (s) => s.primary.solidColor, "#1a1a00"],
    ["love dark primary softBg", loveColorSchemes.dark, (s) => s.primary.softBg, "#2e0c1c"],
    ["halloween dark primary 700", halloweenColorSchemes.dark, (s) => s.primary["700"], "#ff987a"],
    ["czech light primary plainColor", czechColorSchemes.light, (s) => s.primary.plainColor, "#0f3b6c"],
    ["czech light secondary 500", czechColorSchemes.light, (s) => s.secondary["500"], "#d7141a"],
    ["czech dark secondary outlinedBorder", czechColorSchemes.dark, (s) => s.secondary.outlinedBorder, "#670a0c"],
    ["oru light neutral 900", oruColorSchemes.light, (s) => s.neutral["900"], "#050a09"],
    ["quillo dark neutral softActiveBg", quilloColorSchemes.dark, (s) => s.neutral.softActiveBg!, "#424236"],
    ["love light background body", loveColorSchemes.light, (s) => s.background.body, "#f5f2f3"],
    ["halloween dark text secondary", halloweenColorSchemes.dark, (s) => s.text.secondary, "#9e9e9e"],
    ["czech dark divider", czechColorSchemes.dark, (s) => s.divider, "#2e3236"],
    ["success light 500", quilloColorSchemes.light, (s) => s.success["500"], "#409d48"],
    ["warning dark solidBg", loveColorSchemes.dark, (s) => s.warning.solidBg, "#e09036"],
    ["danger dark solidActiveBg", czechColorSchemes.dark, (s) => s.danger.solidActiveBg!, "#8c2d2b"],
  ])("%s", (_name, scheme, read, expected) => {
    expect(read(scheme)).toBe(expected);
  });

  it("gives the Mono palettes a secondary group equal to the primary", () => {
    for (const schemes of [oruColorSchemes, quilloColorSchemes, loveColorSchemes, halloweenColorSchemes]) {
      expect(schemes.light.secondary).toEqual(schemes.light.primary);
      expect(schemes.dark.secondary).toEqual(schemes.dark.primary);
    }
    expect(czechColorSchemes.light.secondary).not.toEqual(czechColorSchemes.light.primary);
  });

  it("writes every hand-made value as lower-case #rrggbb", () => {
    for (const schemes of [
      oruColorSchemes,
      quilloColorSchemes,
      loveColorSchemes,
      halloweenColorSchemes,
      czechColorSchemes,
    ]) {
      for (const [path, c] of colours(schemes)) {
        expect(c, path).toMatch(/^#[0-9a-f]{6}$/);
      }
    }
  });

  it("gives every scheme the full set of groups", () => {
    for (const p of PALETTES) {
      for (const mode of ["light", "dark"] as const) {
        const s = p.schemes[mode];
        for (const [path, c] of colours(s)) expect(c, `${p.key}.${mode}.${path}`).toMatch(HEX);
        expect(Object.keys(s.primary)).toHaveLength(
          p.key === "oru" || !["aurora", "sakura", "cyber", "nordic"].includes(p.key) ? 22 : 23,
        );
        expect(Object.keys(s.neutral).length).toBeGreaterThanOrEqual(10);
        expect(s.danger.solidActiveBg).toBeDefined();
      }
    }
  });
});

describe("getThemeForPalette", () => {
  it("prebuilds one theme per palette and falls back to oru", () => {
    expect(PALETTE_KEYS).toHaveLength(9);
    expect(DEFAULT_PALETTE).toBe("quillo");
    const oru = getThemeForPalette("oru");
    expect(getThemeForPalette("")).toBe(oru);
    expect(getThemeForPalette("Quillo")).toBe(oru);
    expect(getThemeForPalette(null)).toBe(oru);
    expect(getThemeForPalette("quillo")).not.toBe(oru);
    expect(getThemeForPalette("quillo")).toBe(getThemeForPalette("quillo"));
  });

  it("carries the palette's colours, fonts, radii and shadows", () => {
    const theme = getThemeForPalette("love");
    const light = theme.colorSchemes.light.palette as unknown as ColorScheme;
    expect(light.primary["500"]).toBe("#c2185b");
    expect(light.background.body).toBe("#f5f2f3");
    expect(theme.fontFamily.body.startsWith('Outfit, -apple-system, BlinkMacSystemFont, "SF Pro Text"')).toBe(true);
    expect(theme.radius).toMatchObject({ xs: "4px", sm: "8px", md: "12px", lg: "16px", xl: "20px" });
    expect(theme.shadow.md).toBe("0 4px 12px rgba(0,0,0,0.08), 0 0 0 1px rgba(0,0,0,0.02)");
  });

  it("defaults the small controls to the small size and sets the tooltip delays", () => {
    const components = (getThemeForPalette("quillo") as unknown as { components: unknown }).components as Record<
      string,
      { defaultProps?: Record<string, unknown> }
    >;
    for (const name of [
      "JoyButton",
      "JoyIconButton",
      "JoyInput",
      "JoyTextarea",
      "JoyAutocomplete",
      "JoyChip",
      "JoySelect",
      "JoyTooltip",
    ]) {
      expect(components[name]?.defaultProps?.size, name).toBe("sm");
    }
    expect(components.JoyTooltip.defaultProps).toMatchObject({ enterDelay: 120, enterNextDelay: 40, leaveDelay: 0 });
    expect(components.JoyCard.defaultProps).toBeUndefined();
  });
});
