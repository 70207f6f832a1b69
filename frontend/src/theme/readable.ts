// The text colours of a scheme, made to read at 4.5:1 on the backgrounds they are drawn on: a
// colour that already does is kept; one that does not is moved toward black on a light scheme
// (white on a dark one) only as far as it takes.
import { mixHex } from "./colour";
import { contrastRatio } from "./contrast";
import type { ColorScheme, ColorSchemes, Hex } from "./types";

export const TEXT_CONTRAST = 4.5;

/** `text`, moved toward black (or white) until it reads at `min` on every one of `backgrounds`. */
export function readableText(text: Hex, backgrounds: readonly Hex[], dark: boolean, min = TEXT_CONTRAST): Hex {
  const end = dark ? "#ffffff" : "#000000";
  for (let step = 0; step <= 50; step++) {
    const colour = step === 0 ? text : mixHex(end, text, step / 50);
    if (backgrounds.every((b) => contrastRatio(colour, b) >= min)) return colour;
  }
  return end;
}

type Coloured = { plainColor?: Hex; outlinedColor?: Hex; softColor?: Hex; softBg?: Hex };
type Status = ColorScheme["danger"];

function readableScheme(scheme: ColorScheme, dark: boolean): ColorScheme {
  const b = scheme.background;
  // Plain and outlined texts sit on the page, its cards and its popups; the muted texts also on the
  // lightly raised surfaces (chips, hovered rows, the soft fields).
  const page = [b.body, b.surface, b.popup, b.level1];
  const muted = [...page, b.level2];
  const group = <G extends Coloured>(g: G): G => ({
    ...g,
    ...(g.plainColor && { plainColor: readableText(g.plainColor, page, dark) }),
    ...(g.outlinedColor && { outlinedColor: readableText(g.outlinedColor, page, dark) }),
    ...(g.softColor && g.softBg && { softColor: readableText(g.softColor, [g.softBg], dark) }),
  });
  // A status colour's outlined text (the component library's default is its main shade) as its plain text.
  const status = (g: Status): Status => {
    const readable = group(g);
    return { ...readable, outlinedColor: readable.plainColor } as Status;
  };
  return {
    ...scheme,
    primary: group(scheme.primary),
    secondary: group(scheme.secondary),
    neutral: group(scheme.neutral),
    success: status(scheme.success),
    warning: status(scheme.warning),
    danger: status(scheme.danger),
    text: {
      primary: readableText(scheme.text.primary, muted, dark),
      secondary: readableText(scheme.text.secondary, muted, dark),
      tertiary: readableText(scheme.text.tertiary, muted, dark),
    },
  };
}

/** Both schemes with every text colour readable on its backgrounds. */
export function withReadableText(schemes: ColorSchemes): ColorSchemes {
  return { ...schemes, light: readableScheme(schemes.light, false), dark: readableScheme(schemes.dark, true) };
}
