import type { LottieAnimation } from "./loading-dots";

/**
 * The palette's own variant of an animation, or the default one for every other key (an
 * object's own property names such as "constructor" included).
 */
export function pickPaletteVariant(
  variants: Record<string, LottieAnimation>,
  palette: string,
  fallback: string,
): { key: string; data: LottieAnimation } {
  const key = Object.hasOwn(variants, palette) ? palette : fallback;
  return { key, data: variants[key] };
}
