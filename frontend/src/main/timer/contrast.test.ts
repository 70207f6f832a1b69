// @vitest-environment node
// The frame's texts against their backgrounds in every palette: 4.5:1 for text where the shade is ours.
import { describe, expect, it } from "vitest";
import { mixHex } from "../../theme/colour";
import { contrastRatio } from "../../theme/contrast";
import { PALETTES } from "../../theme/palettes";
import { NEW_ENTRY_HOVER_WHITE, SIDEBAR_FALLBACK } from "../shell/sidebar-colour";

const WHITE = "#ffffff";
const TEXT = 4.5;

describe.each(PALETTES.map((p) => [p.key, p.schemes] as const))("%s", (_key, schemes) => {
  const light = schemes.light;
  it.each([
    ["the live Jira search entry on the light list", light.primary[700], light.background.popup],
    ["Stop on the light scheme", WHITE, light.danger.solidHoverBg],
    ["Stop on the dark scheme", WHITE, schemes.dark.danger.solidHoverBg],
    ["New entry", WHITE, light.background.sidebar ?? SIDEBAR_FALLBACK],
    [
      "New entry under the pointer",
      WHITE,
      mixHex(light.background.sidebar ?? SIDEBAR_FALLBACK, WHITE, 1 - NEW_ENTRY_HOVER_WHITE),
    ],
    ["New entry on the dark scheme", WHITE, schemes.dark.background.sidebar ?? SIDEBAR_FALLBACK],
  ])("%s reads at 4.5:1 or more", (_what, text, background) => {
    expect(contrastRatio(text, background)).toBeGreaterThanOrEqual(TEXT);
  });
});

describe("contrast ratio", () => {
  it.each([
    ["#000000", "#ffffff", 21],
    ["#ffffff", "#ffffff", 1],
    ["#767676", "#ffffff", 4.54],
  ])("%s on %s is %d:1", (a, b, ratio) => {
    expect(contrastRatio(a, b)).toBeCloseTo(ratio, 1);
  });
});
