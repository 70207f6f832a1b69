// The running timer's spinning clock, one variant per colour palette. The files are made from one
// template by scripts/running-timer-animations.mjs; edit the template, never the variants.
import aurora from "./running-timer-aurora.json";
import cyber from "./running-timer-cyber.json";
import czech from "./running-timer-czech.json";
import halloween from "./running-timer-halloween.json";
import love from "./running-timer-love.json";
import nordic from "./running-timer-nordic.json";
import oru from "./running-timer-oru.json";
import quillo from "./running-timer-quillo.json";
import sakura from "./running-timer-sakura.json";
import type { LottieAnimation } from "./loading-dots";
import { pickPaletteVariant } from "./palette-variant";

const asAnimation = (data: object) => data as unknown as LottieAnimation;

export const RUNNING_TIMER_ANIMATIONS: Record<string, LottieAnimation> = {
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

export const DEFAULT_RUNNING_TIMER_ANIMATION = "quillo";

/** The frames played in a loop: the clock turns and pulses over these, the rest is empty. */
export const RUNNING_TIMER_SEGMENT = [0, 159] as const;
/** One loop lasts 159 / (30 x 0.8), about 6.6 s. */
export const RUNNING_TIMER_SPEED = 0.8;
export const RUNNING_TIMER_SIZE_PX = 22;

/** The palette's own variant, or the default one for every other key. */
export function pickRunningTimerAnimation(palette: string): { key: string; data: LottieAnimation } {
  return pickPaletteVariant(RUNNING_TIMER_ANIMATIONS, palette, DEFAULT_RUNNING_TIMER_ANIMATION);
}
