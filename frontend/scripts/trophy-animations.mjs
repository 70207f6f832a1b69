#!/usr/bin/env node
// Makes the trophy badge animations, one per colour palette, from the one template of the
// design, drawn in the default palette's colours: its main accent, second accent and stand
// colour become the palette's three; white and everything else stay as drawn. Run it after
// changing the template or a colour, and commit what it writes (a test checks that the committed
// files are what it makes).
//
//   node scripts/trophy-animations.mjs
import { readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { lottieColour, recolour } from "./lottie-colours.mjs";

export const ANIMATION_DIR = join(dirname(fileURLToPath(import.meta.url)), "..", "src", "shared", "animations");
export const TEMPLATE_FILE = "trophy.template.json";

/** Each palette's main accent, second accent and stand; `quillo` is the default for every other key. */
export const TROPHY_COLOURS = {
  quillo: { main: "#ffb43f", second: "#ff8645", stand: "#59586e" },
  oru: { main: "#00c0aa", second: "#009f86", stand: "#2e3433" },
  love: { main: "#c2185b", second: "#a20d45", stand: "#2e3433" },
  halloween: { main: "#ff5625", second: "#d63000", stand: "#2e3433" },
  czech: { main: "#11457e", second: "#0b2c51", stand: "#2e3433" },
  aurora: { main: "#009e82", second: "#22aa92", stand: "#2e3433" },
  sakura: { main: "#c04070", second: "#c95983", stand: "#2e3433" },
  cyber: { main: "#6aab00", second: "#7db622", stand: "#2e3433" },
  nordic: { main: "#0aa8c0", second: "#2ab3c8", stand: "#2e3433" },
};
/** The template is drawn in these. */
export const TEMPLATE_COLOURS = TROPHY_COLOURS.quillo;

export const variantFile = (palette) => `trophy-${palette}.json`;

/** Every variant's file name and exact text. */
export function makeVariants(templateText) {
  const template = JSON.parse(templateText);
  return Object.entries(TROPHY_COLOURS).map(([palette, colours]) => {
    const pairs = ["main", "second", "stand"].map((role) => ({
      from: lottieColour(TEMPLATE_COLOURS[role]),
      to: lottieColour(colours[role]),
    }));
    return { palette, file: variantFile(palette), text: `${JSON.stringify(recolour(template, pairs))}\n` };
  });
}

export const readTemplate = () => readFileSync(join(ANIMATION_DIR, TEMPLATE_FILE), "utf8");

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) {
  for (const { file, text } of makeVariants(readTemplate())) {
    writeFileSync(join(ANIMATION_DIR, file), text);
    console.log(`wrote ${file} (${text.length} bytes)`);
  }
}
