// Colour arithmetic of the derived palettes.
import type { Hex } from "./types";

export type Rgb = [r: number, g: number, b: number];

export function hexToRgb(hex: string): Rgb {
  const h = hex.replace("#", "");
  return [parseInt(h.slice(0, 2), 16), parseInt(h.slice(2, 4), 16), parseInt(h.slice(4, 6), 16)];
}

// Math.round rounds halves up for the non-negative channel values.
export function rgbToHex(channels: readonly number[]): Hex {
  return "#" + channels.map((c) => Math.round(c).toString(16).padStart(2, "0")).join("");
}

/** w of a, the rest of b, per channel. */
export function mixHex(a: Hex, b: Hex, w: number): Hex {
  const ca = hexToRgb(a);
  const cb = hexToRgb(b);
  return rgbToHex(ca.map((c, i) => w * c + (1 - w) * cb[i]));
}

export const DARK_TEXT = "#08100f";
export const LIGHT_TEXT = "#ffffff";

/** Text colour for a solid background: a plain weighted luma on raw channels, no gamma. */
export function readableOn(colour: Hex): Hex {
  const [r, g, b] = hexToRgb(colour);
  const l = (0.2126 * r + 0.7152 * g + 0.0722 * b) / 255;
  return l > 0.58 ? DARK_TEXT : LIGHT_TEXT;
}
