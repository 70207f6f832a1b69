// The worklog rows' busy clock, one variant per colour palette. The files are made from one
// template by scripts/clock-animations.mjs; edit the template, never the variants.
import aurora from "./clock-aurora.json";
import cyber from "./clock-cyber.json";
import czech from "./clock-czech.json";
import halloween from "./clock-halloween.json";
import love from "./clock-love.json";
import nordic from "./clock-nordic.json";
import oru from "./clock-oru.json";
import quillo from "./clock-quillo.json";
import sakura from "./clock-sakura.json";
import type { LottieAnimation } from "./loading-dots";

const asAnimation = (data: object) => data as unknown as LottieAnimation;

export const CLOCK_ANIMATIONS: Record<string, LottieAnimation> = {
  quillo: asAnimation(quillo),
  oru: asAnimation(oru),
  love: asAnimation(love),
  halloween: asAnimation(halloween),
  czech: asAnimation(czech),
  aurora: asAnimation(aurora),
  sakura: asAnimation(sakura),
  cyber: asAnimation(cyber),
  nordic: asAnimation(nordic),
};

export const DEFAULT_CLOCK_ANIMATION = "quillo";

/** The palette's own clock, or the default one for every other key. */
export function pickClockAnimation(palette: string): { key: string; data: LottieAnimation } {
  const key = Object.hasOwn(CLOCK_ANIMATIONS, palette) ? palette : DEFAULT_CLOCK_ANIMATION;
  return { key, data: CLOCK_ANIMATIONS[key] };
}
