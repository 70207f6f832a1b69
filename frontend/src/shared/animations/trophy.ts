// The trophy badge that the setup wizard plays once on the Jira user's avatar, one variant per
// colour palette. The files are made from one template by scripts/trophy-animations.mjs; edit
// the template, never the variants. Only the wizard imports this module, so the documents load
// with the setup path and never with the main window's first script.
import type { LottieAnimation } from "./loading-dots";
import { pickPaletteVariant } from "./palette-variant";
import aurora from "./trophy-aurora.json";
import cyber from "./trophy-cyber.json";
import czech from "./trophy-czech.json";
import halloween from "./trophy-halloween.json";
import love from "./trophy-love.json";
import nordic from "./trophy-nordic.json";
import oru from "./trophy-oru.json";
import quillo from "./trophy-quillo.json";
import sakura from "./trophy-sakura.json";

const asAnimation = (data: object) => data as unknown as LottieAnimation;

export const TROPHY_ANIMATIONS: Record<string, LottieAnimation> = {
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

export const DEFAULT_TROPHY_ANIMATION = "quillo";
/** The badge's box over the 64 px avatar, played once without a loop. */
export const TROPHY_BADGE_SIZE_PX = 43;

/** The palette's own variant, or the default one for every other key. */
export function pickTrophyAnimation(palette: string): { key: string; data: LottieAnimation } {
  return pickPaletteVariant(TROPHY_ANIMATIONS, palette, DEFAULT_TROPHY_ANIMATION);
}
