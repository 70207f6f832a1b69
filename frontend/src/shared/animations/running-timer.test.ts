// @vitest-environment node
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import {
  ANIMATION_DIR,
  lottieColour,
  makeVariants,
  readTemplate,
  RUNNING_TIMER_COLOURS,
} from "../../../scripts/running-timer-animations.mjs";
import { pickRunningTimerAnimation, RUNNING_TIMER_ANIMATIONS } from "./running-timer";

type Json = Record<string, unknown>;
type Keyframe = { t: number; s: number[] };
type Layer = Json & { nm: string; ty: number; ip: number; op: number; ks: Json; shapes: Json[] };

const layersOf = (palette: string) => RUNNING_TIMER_ANIMATIONS[palette].layers as Layer[];
const layer = (palette: string, name: string) => layersOf(palette).find((l) => l.nm === name)!;
const keyframes = (prop: unknown) => (prop as { k: Keyframe[] }).k;
const items = (l: Layer) => (l.shapes[0] as { it: Json[] }).it;
const item = (l: Layer, ty: string) => items(l).find((i) => i.ty === ty) as Json & { c: { k: number[] } };
const value = (prop: unknown) => (prop as { k: unknown }).k;

/** Every colour a fill or stroke of the document is drawn in. */
function colours(node: unknown, out: string[] = []): string[] {
  if (Array.isArray(node)) node.forEach((n) => colours(n, out));
  else if (node && typeof node === "object") {
    const o = node as Json;
    if ((o.ty === "fl" || o.ty === "st") && o.c) out.push(JSON.stringify((o.c as { k: number[] }).k));
    Object.values(o).forEach((v) => colours(v, out));
  }
  return out;
}

describe("running-timer animation files", () => {
  it("are exactly what the generator makes from the template", () => {
    const made = makeVariants(readTemplate());
    expect(made.map((v) => v.palette).sort()).toEqual(Object.keys(RUNNING_TIMER_ANIMATIONS).sort());
    for (const { file, text } of made) expect(readFileSync(join(ANIMATION_DIR, file), "utf8"), file).toBe(text);
  });

  it("stay small, parsed with the module rather than fetched", () => {
    const bytes = makeVariants(readTemplate()).reduce((sum, v) => sum + v.text.length, 0);
    expect(bytes).toBeLessThan(64 * 1024);
  });

  // Each row: a palette and the colour of its disc, outline and pulses.
  const palettes = Object.entries(RUNNING_TIMER_COLOURS);
  it.each(palettes)("draw %s in %s, the hands in white", (palette, hex) => {
    const drawn = new Set(colours(RUNNING_TIMER_ANIMATIONS[palette]));
    expect([...drawn].sort()).toEqual([JSON.stringify(lottieColour(hex)), JSON.stringify([1, 1, 1, 1])].sort());
    expect(item(layer(palette, "disc"), "fl").c.k).toEqual(lottieColour(hex));
    expect(item(layer(palette, "long hand"), "st").c.k).toEqual([1, 1, 1, 1]);
  });

  it.each(palettes)("give %s the shared format, canvas and timing", (palette) => {
    const doc = RUNNING_TIMER_ANIMATIONS[palette] as unknown as Json;
    expect(doc).toMatchObject({
      v: "5.7.0",
      nm: "Main Scene",
      ddd: 0,
      w: 1080,
      h: 1080,
      fr: 30,
      ip: 0,
      op: 246,
      assets: [],
      markers: [],
    });
    const layers = layersOf(palette);
    expect(layers.map((l) => l.nm)).toEqual(["long hand", "short hand", "disc", "pulse 1", "pulse 2", "pulse 3"]);
    expect(layers.every((l) => l.ty === 4 && l.ddd === 0 && l.op <= 160)).toBe(true);
  });
});

describe("running-timer clock", () => {
  // Each row: the hand, its length from the pivot, and its full clockwise turns over frames 0 to 158.
  const hands: [name: string, length: number, turns: number][] = [
    ["long hand", 200, 5],
    ["short hand", 120, 2],
  ];
  it.each(hands)("turns the %s, %i long, %i times and back to 12 o'clock", (name, length, turns) => {
    const hand = layer("quillo", name);
    expect(value(hand.ks.p)).toEqual([540, 540, 0]);
    expect(keyframes(hand.ks.r).map((k) => [k.t, k.s[0]])).toEqual([
      [0, 0],
      [158, 360 * turns],
    ]);
    // An even speed: linear easing between the two keyframes.
    expect(keyframes(hand.ks.r)[0]).toMatchObject({ i: { x: [1], y: [1] }, o: { x: [0], y: [0] } });
    const line = value((item(hand, "sh") as Json).ks) as { v: number[][] };
    expect(line.v).toEqual([
      [0, 0],
      [0, -length],
    ]);
    expect(item(hand, "st")).toMatchObject({ w: { k: 60 }, lc: 2 });
  });

  it("draws a 579-unit disc in the centre with a 33-unit outline", () => {
    const disc = layer("quillo", "disc");
    expect(value(disc.ks.p)).toEqual([540, 540, 0]);
    expect(value((item(disc, "el") as Json).s)).toEqual([579, 579]);
    expect(item(disc, "st")).toMatchObject({ w: { k: 33 }, o: { k: 100 } });
    expect(disc).toMatchObject({ ip: 0, op: 160 });
  });

  // Each row: the pulse, the frames it grows over and the frame it starts to fade.
  const pulses: [name: string, start: number, fade: number, end: number][] = [
    ["pulse 1", 0, 18, 34],
    ["pulse 2", 34, 70, 96],
    ["pulse 3", 97, 133, 159],
  ];
  it.each(pulses)("grows %s from frame %i, fading from %i, gone by %i", (name, start, fade, end) => {
    const pulse = layer("quillo", name);
    expect(keyframes(pulse.ks.s).map((k) => [k.t, k.s[0]])).toEqual([
      [start, 100],
      [end, 150],
    ]);
    expect(keyframes(pulse.ks.o).map((k) => [k.t, k.s[0]])).toEqual([
      [start, 100],
      [fade, 100],
      [end, 0],
    ]);
    expect(item(pulse, "fl")).toMatchObject({ o: { k: 40 } });
    expect(value((item(pulse, "el") as Json).s)).toEqual([579, 579]);
    expect(pulse.ip).toBe(start);
    expect(pulse.op).toBe(end + 1);
  });
});

describe("pickRunningTimerAnimation", () => {
  // Each row: a palette key and the variant it plays.
  const cases: [name: string, palette: string, variant: string][] = [
    ["the default palette", "quillo", "quillo"],
    ["a palette with its own colour", "halloween", "halloween"],
    ["another one", "nordic", "nordic"],
    ["an unknown key", "no-such-palette", "quillo"],
    ["an empty key", "", "quillo"],
    ["a key naming an object's own property", "constructor", "quillo"],
  ];
  it.each(cases)("%s", (_name, palette, variant) => {
    const picked = pickRunningTimerAnimation(palette);
    expect(picked.key).toBe(variant);
    expect(picked.data).toBe(RUNNING_TIMER_ANIMATIONS[variant]);
  });
});
