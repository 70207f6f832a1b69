import { buildLoadingDots, type LottieAnimation } from "./loading-dots";

export type AnimationMode = "light" | "dark";

/** The colour of the loading dots per palette and brightness. */
export const LOADING_DOT_COLOURS: Record<string, Record<AnimationMode, string>> = {
  oru: { light: "#00C0AA", dark: "#00C0AA" },
  quillo: { light: "#C0C000", dark: "#C0C000" },
  love: { light: "#C2185B", dark: "#C2185B" },
  halloween: { light: "#FF5625", dark: "#FF5625" },
  czech: { light: "#11457E", dark: "#11457E" },
  aurora: { light: "#009E82", dark: "#00C9A7" },
  sakura: { light: "#C04070", dark: "#E879A0" },
  cyber: { light: "#6AAB00", dark: "#A3E635" },
  nordic: { light: "#0AA8C0", dark: "#22D3EE" },
};

export const ANIM_MAP: Record<string, Record<AnimationMode, LottieAnimation>> = Object.fromEntries(
  Object.entries(LOADING_DOT_COLOURS).map(([key, c]) => [
    key,
    { light: buildLoadingDots(c.light), dark: buildLoadingDots(c.dark) },
  ]),
);

/** An unknown palette gives the light animation of "quillo". */
export function pickLoadingAnimation(
  palette: string,
  mode: AnimationMode,
): { key: string; mode: AnimationMode; data: LottieAnimation } {
  const known = ANIM_MAP[palette];
  if (!known) return { key: "quillo", mode: "light", data: ANIM_MAP.quillo.light };
  return { key: palette, mode, data: known[mode] };
}
