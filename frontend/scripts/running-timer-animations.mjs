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

/** A "#rrggbb" colour as the player's [r, g, b, a] of fractions, to four places. */
export function lottieColour(hex) {
  const n = Number.parseInt(hex.slice(1), 16);
  return [(n >> 16) & 255, (n >> 8) & 255, n & 255].map((c) => Math.round((c / 255) * 10000) / 10000).concat(1);
}

const sameColour = (a, b) => Array.isArray(a) && a.length === b.length && a.every((v, i) => v === b[i]);

/** The document with every fill or stroke drawn in `from` drawn in `to`. */
export function recolour(node, from, to) {
  if (Array.isArray(node)) return node.map((item) => recolour(item, from, to));
  if (node === null || typeof node !== "object") return node;
  const out = {};
  for (const [key, value] of Object.entries(node)) {
    // Fills and strokes carry their colour as c: { a: 0, k: [r, g, b, a] }.
    out[key] =
      key === "c" && value && value.a === 0 && sameColour(value.k, from)
        ? { ...value, k: [...to] }
        : recolour(value, from, to);
  }
  return out;
}

/** Every variant's file name and exact text. */
export function makeVariants(templateText) {
  const template = JSON.parse(templateText);
  const from = lottieColour(TEMPLATE_COLOUR);
  return Object.entries(RUNNING_TIMER_COLOURS).map(([palette, hex]) => ({
    palette,
    file: variantFile(palette),
    text: `${JSON.stringify(recolour(template, from, lottieColour(hex)))}\n`,
  }));
}

export const readTemplate = () => readFileSync(join(ANIMATION_DIR, TEMPLATE_FILE), "utf8");

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) {
  for (const { file, text } of makeVariants(readTemplate())) {
    writeFileSync(join(ANIMATION_DIR, file), text);
    console.log(`wrote ${file} (${text.length} bytes)`);
  }
}
