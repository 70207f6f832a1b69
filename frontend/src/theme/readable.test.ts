// @vitest-environment node
// Every palette's texts read at 4.5:1 on the backgrounds they are drawn on, in light and dark; a
// colour that already read is left as the palette has it.
import { describe, expect, it } from "vitest";
import { contrastRatio } from "./contrast";
import { PALETTES } from "./palettes";
import { readableText, TEXT_CONTRAST, withReadableText } from "./readable";
import type { ColorScheme } from "./types";

const texts = (s: ColorScheme): [string, string, string[]][] => {
  const page = [s.background.body, s.background.surface, s.background.popup, s.background.level1];
  const muted = [...page, s.background.level2];
  return [
    ["text secondary", s.text.secondary, muted],
    ["text tertiary", s.text.tertiary, muted],
    ...(["primary", "secondary", "danger", "success", "warning"] as const).flatMap(
      (g): [string, string, string[]][] => [
        [`${g} plain text`, s[g].plainColor, page],
        [`${g} soft text`, s[g].softColor, [s[g].softBg]],
      ],
    ),
  ];
};

describe.each(PALETTES.flatMap((p) => (["light", "dark"] as const).map((m) => [p.key, m, p.schemes] as const)))(
  "%s %s",
  (_key, mode, schemes) => {
    const readable = withReadableText(schemes)[mode];
    it.each(texts(readable))("%s reads on its backgrounds", (_what, text, backgrounds) => {
      for (const b of backgrounds) expect(contrastRatio(text, b)).toBeGreaterThanOrEqual(TEXT_CONTRAST);
    });
    it("keeps the primary text and the fills as they were", () => {
      expect(readable.text.primary).toBe(schemes[mode].text.primary);
      expect(readable.primary["500"]).toBe(schemes[mode].primary["500"]);
      expect(readable.background).toEqual(schemes[mode].background);
    });
  },
);

describe("readableText", () => {
  it.each([
    ["a colour that reads stays", "#333333", ["#ffffff"], false, "#333333"],
    ["a light text on white darkens", "#c0c000", ["#ffffff"], false, null],
    ["a dark text on black lightens", "#626254", ["#161610"], true, null],
  ])("%s", (_what, text, backgrounds, dark, expected) => {
    const got = readableText(text, backgrounds, dark);
    if (expected) expect(got).toBe(expected);
    else expect(contrastRatio(got, backgrounds[0])).toBeGreaterThanOrEqual(TEXT_CONTRAST);
  });
});
