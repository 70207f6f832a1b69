#!/usr/bin/env node
// Makes the running-timer animations, one per colour palette, from the one template of the
// design: every colour of the template's key colour becomes the palette's colour; white and
// everything else stay as drawn. Run it after changing the template or a colour, and commit what
// it writes (a test checks that the committed files are what it makes).
//
//   node scripts/running-timer-animations.mjs
import { readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { lottieColour, recolour } from "./lottie-colours.mjs";

export { lottieColour };

export const ANIMATION_DIR = join(dirname(fileURLToPath(import.meta.url)), "..", "src", "shared", "animations");
export const TEMPLATE_FILE = "running-timer.template.json";
/** The colour the template is drawn in: the default palette's. */
export const TEMPLATE_COLOUR = "#c0c000";

/** Each palette's colour; `quillo` is the default for every key without its own. */
export const RUNNING_TIMER_COLOURS = {
  quillo: "#c0c000",
  oru: "#00c0aa",
  love: "#c2185b",
  halloween: "#ff5625",
  czech: "#11457e",
  aurora: "#009e82",
  sakura: "#c04070",
  cyber: "#6aab00",
  nordic: "#0aa8c0",
};

export const variantFile = (palette) => `running-timer-${palette}.json`;

/** Every variant's file name and exact text. */
export function makeVariants(templateText) {
  const template = JSON.parse(templateText);
  const from = lottieColour(TEMPLATE_COLOUR);
  return Object.entries(RUNNING_TIMER_COLOURS).map(([palette, hex]) => ({
    palette,
    file: variantFile(palette),
    text: `${JSON.stringify(recolour(template, [{ from, to: lottieColour(hex) }]))}\n`,
  }));
}

export const readTemplate = () => readFileSync(join(ANIMATION_DIR, TEMPLATE_FILE), "utf8");

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) {
  for (const { file, text } of makeVariants(readTemplate())) {
    writeFileSync(join(ANIMATION_DIR, file), text);
    console.log(`wrote ${file} (${text.length} bytes)`);
  }
}
