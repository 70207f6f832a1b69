// @vitest-environment node
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import {
  ANIMATION_DIR,
  CLOCK_COLOURS,
  makeClockVariants,
  readClockTemplate,
} from "../../../scripts/clock-animations.mjs";
import { lottieColour } from "../../../scripts/lottie-colours.mjs";
import { CLOCK_ANIMATIONS, pickClockAnimation } from "./clock";

type Json = Record<string, unknown>;
type Keyframe = { t: number; s: number[] };
type Layer = Json & { nm: string; ks: Json; shapes: { it: Json[] }[] };

const layer = (palette: string, name: string) =>
  (CLOCK_ANIMATIONS[palette].layers as Layer[]).find((l) => l.nm === name)!;
const item = (l: Layer, ty: string) => l.shapes[0].it.find((i) => i.ty === ty) as Json;
const frames = (prop: unknown) => (prop as { k: Keyframe[] }).k.map((k) => [k.t, k.s[0]]);
const colourOf = (l: Layer) => (item(l, "st").c as { k: number[] }).k;

describe("the busy clock's files", () => {
  it("are exactly what the generator makes from the template", () => {
    const made = makeClockVariants(readClockTemplate());
    expect(made.map((v) => v.palette).sort()).toEqual(Object.keys(CLOCK_ANIMATIONS).sort());
    for (const { file, text } of made) expect(readFileSync(join(ANIMATION_DIR, file), "utf8"), file).toBe(text);
  });

  // Each row: a palette, its ring colour and its hands' colour.
  it.each(Object.entries(CLOCK_COLOURS))("draw %s with its ring and hands", (palette, { ring, hands }) => {
    expect(colourOf(layer(palette, "ring"))).toEqual(lottieColour(ring));
    expect(colourOf(layer(palette, "long hand"))).toEqual(lottieColour(hands));
    expect(colourOf(layer(palette, "short hand"))).toEqual(lottieColour(hands));
    expect(CLOCK_ANIMATIONS[palette]).toMatchObject({ w: 512, h: 512, fr: 29.97, ip: 0, op: 120, assets: [] });
  });

  it("draws the ring in, turns each hand once, then retracts the hands and erases the ring", () => {
    const ring = item(layer("quillo", "ring"), "tm");
    expect(frames(ring.e)).toEqual([
      [10, 0],
      [26, 100],
    ]);
    expect(frames(ring.s)).toEqual([
      [100, 0],
      [115, 100],
    ]);
    expect(item(layer("quillo", "ring"), "st")).toMatchObject({ w: { k: 24 } });
    expect(frames(item(layer("quillo", "long hand"), "tm").e)).toEqual([
      [26, 0],
      [41, 100],
      [90, 100],
      [100, 0],
    ]);
    expect(frames(layer("quillo", "long hand").ks.r)).toEqual([
      [41, 0],
      [57, 360],
    ]);
    expect(frames(layer("quillo", "short hand").ks.r)).toEqual([
      [57, 90],
      [73, 450],
    ]);
  });

  it.each([
    ["quillo", "quillo"],
    ["sakura", "sakura"],
    ["no-such-palette", "quillo"],
    ["constructor", "quillo"],
  ])("plays %s's clock as %s", (palette, key) => {
    expect(pickClockAnimation(palette).key).toBe(key);
  });
});
