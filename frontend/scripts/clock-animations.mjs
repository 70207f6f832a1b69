#!/usr/bin/env node
// Makes the busy clock of the worklog rows, one per colour palette, from the one template of the
// design: the template's ring colour becomes the palette's, its hands' colour the palette's hand
// colour. Run it after changing the template or a colour, and commit what it writes (a test checks
// that the committed files are what it makes).
//
//   node scripts/clock-animations.mjs
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { lottieColour, recolour } from "./lottie-colours.mjs";
import { ANIMATION_DIR } from "./running-timer-animations.mjs";

export { ANIMATION_DIR };
export const CLOCK_TEMPLATE_FILE = "clock.template.json";
/** The template's colours: the default palette's ring and hands. */
export const TEMPLATE_RING = "#c0c000";
export const TEMPLATE_HANDS = "#48483a";
const GREY_HANDS = "#484f4d";

/** Each palette's ring and hands; `quillo` is the default for every key without its own. */
export const CLOCK_COLOURS = {
  quillo: { ring: "#c0c000", hands: "#48483a" },
  oru: { ring: "#00c0aa", hands: GREY_HANDS },
  love: { ring: "#c2185b", hands: GREY_HANDS },
  halloween: { ring: "#ff5625", hands: GREY_HANDS },
  czech: { ring: "#11457e", hands: GREY_HANDS },
  aurora: { ring: "#009e82", hands: GREY_HANDS },
  sakura: { ring: "#c04070", hands: GREY_HANDS },
  cyber: { ring: "#6aab00", hands: GREY_HANDS },
  nordic: { ring: "#0aa8c0", hands: GREY_HANDS },
};

export const clockFile = (palette) => `clock-${palette}.json`;

/** Every variant's file name and exact text. */
export function makeClockVariants(templateText) {
  const template = JSON.parse(templateText);
  return Object.entries(CLOCK_COLOURS).map(([palette, { ring, hands }]) => {
    const doc = recolour(template, [
      { from: lottieColour(TEMPLATE_RING), to: lottieColour(ring) },
      { from: lottieColour(TEMPLATE_HANDS), to: lottieColour(hands) },
    ]);
    return { palette, file: clockFile(palette), text: `${JSON.stringify(doc)}\n` };
  });
}

export const readClockTemplate = () => readFileSync(join(ANIMATION_DIR, CLOCK_TEMPLATE_FILE), "utf8");

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) {
  for (const { file, text } of makeClockVariants(readClockTemplate())) {
    writeFileSync(join(ANIMATION_DIR, file), text);
    console.log(`wrote ${file} (${text.length} bytes)`);
  }
}
