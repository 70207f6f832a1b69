// @vitest-environment node
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { lottieColour } from "../../../scripts/lottie-colours.mjs";
import { ANIMATION_DIR, makeVariants, readTemplate, TROPHY_COLOURS } from "../../../scripts/trophy-animations.mjs";
import { pickTrophyAnimation, TROPHY_ANIMATIONS } from "./trophy";

type Json = Record<string, unknown>;
type Keyframe = { t: number; s: number[] };
type Layer = Json & {
  nm: string;
  ty: number;
  ind: number;
  ip: number;
  op: number;
  st: number;
  ks: Json;
  parent?: number;
  refId?: string;
  td?: number;
  tt?: number;
  shapes?: Json[];
};
type Asset = { id: string; layers: Layer[] };

const doc = (palette: string) => TROPHY_ANIMATIONS[palette] as unknown as Json & { layers: Layer[]; assets: Asset[] };
const layers = (palette = "quillo") => doc(palette).layers;
const layer = (name: string) => layers().find((l) => l.nm === name)!;
const asset = (id: string) => doc("quillo").assets.find((a) => a.id === id)!;
const keyframes = (prop: unknown) => (prop as { k: Keyframe[] }).k;
const firstValue = (prop: unknown) => keyframes(prop)[0].s;
const lastValue = (prop: unknown) => keyframes(prop).at(-1)!.s;

/** Every colour a fill or stroke of the document is drawn in. */
function colours(node: unknown, out = new Set<string>()): Set<string> {
  if (Array.isArray(node)) node.forEach((n) => colours(n, out));
  else if (node && typeof node === "object") {
    const o = node as Json;
    if ((o.ty === "fl" || o.ty === "st") && o.c) out.add(JSON.stringify((o.c as { k: number[] }).k));
    Object.values(o).forEach((v) => colours(v, out));
  }
  return out;
}

/** The colours of the shapes of one layer, by fill or stroke. */
const layerColours = (l: Layer) => colours(l.shapes);

/** Every keyframe time in the document. */
function keyTimes(node: unknown, out: number[] = []): number[] {
  if (Array.isArray(node)) node.forEach((n) => keyTimes(n, out));
  else if (node && typeof node === "object") {
    const o = node as Json;
    if (o.a === 1 && Array.isArray(o.k)) (o.k as Keyframe[]).forEach((k) => out.push(k.t));
    Object.values(o).forEach((v) => keyTimes(v, out));
  }
  return out;
}

const count = (l: Layer, ty: string) => JSON.stringify(l.shapes).split(`"ty":"${ty}"`).length - 1;

describe("trophy animation files", () => {
  it("are exactly what the generator makes from the template", () => {
    const made = makeVariants(readTemplate());
    expect(made.map((v) => v.palette).sort()).toEqual(Object.keys(TROPHY_ANIMATIONS).sort());
    for (const { file, text } of made) expect(readFileSync(join(ANIMATION_DIR, file), "utf8"), file).toBe(text);
  });

  it("stay within a megabyte together, parsed with the module rather than fetched", () => {
    const bytes = makeVariants(readTemplate()).reduce((sum, v) => sum + v.text.length, 0);
    expect(bytes).toBeLessThan(1024 * 1024);
  });

  const palettes = Object.entries(TROPHY_COLOURS);
  it.each(palettes)("give %s the shared format, canvas, rate and length", (palette) => {
    expect(doc(palette)).toMatchObject({
      v: "5.8.1",
      nm: "Trophy",
      ddd: 0,
      w: 500,
      h: 500,
      fr: 30,
      ip: 0,
      op: 71,
      markers: [],
    });
    const all = [...layers(palette), ...doc(palette).assets.flatMap((a) => a.layers)];
    expect(all.every((l) => l.ddd === 0 && l.ty !== 2)).toBe(true);
    expect(doc(palette).assets.every((a) => Array.isArray(a.layers))).toBe(true);
    expect(keyTimes(doc(palette)).every((t) => t >= 0 && t <= 71)).toBe(true);
  });

  it.each(palettes)("draw %s in its main and second accent, its stand colour and white", (palette, c) => {
    const hex = (h: string) => JSON.stringify(lottieColour(h));
    const drawn = colours(doc(palette));
    expect([...drawn].sort()).toEqual([hex(c.main), hex(c.second), hex(c.stand), JSON.stringify([1, 1, 1, 1])].sort());
    const l = (name: string) => doc(palette).layers.find((x) => x.nm === name)!;
    expect([...layerColours(l("stand"))]).toEqual([hex(c.stand)]);
    expect([...layerColours(l("base"))]).toEqual([hex(c.stand)]);
    expect(layerColours(l("cup")).has(hex(c.main))).toBe(true);
  });
});

describe("trophy design", () => {
  it("has three precompositions: a flash of four strokes, eight staggered flashes, twelve rays", () => {
    expect(doc("quillo").assets.map((a) => a.id)).toEqual(["flash", "sparkle_burst", "ray_ring"]);
    const [flash] = asset("flash").layers;
    expect(asset("flash").layers).toHaveLength(1);
    expect(count(flash, "sh")).toBe(4);
    expect(count(flash, "st")).toBe(1);
    const burst = asset("sparkle_burst").layers;
    expect(burst).toHaveLength(8);
    expect(burst.every((l) => l.ty === 0 && l.refId === "flash")).toBe(true);
    const starts = burst.map((l) => l.st);
    expect(new Set(starts).size).toBe(8);
    expect(starts).toEqual([...starts].sort((a, b) => a - b));
    const [rays] = asset("ray_ring").layers;
    expect(count(rays, "sh")).toBe(12);
  });

  it("has 19 top-level layers with the stand as the parent of the rest of the trophy", () => {
    expect(layers().map((l) => l.nm)).toEqual([
      "sparkles 1",
      "sparkles 2",
      "cup matte",
      "stars",
      "stand matte",
      "stripes",
      "cup highlight",
      "cup",
      "handle left 1",
      "handle right 1",
      "handle left 2",
      "handle right 2",
      "handle left 3",
      "handle right 3",
      "stem",
      "base",
      "stand",
      "rays 1",
      "rays 2",
    ]);
    expect(layers().map((l) => l.ind)).toEqual(layers().map((_, i) => i + 1));
    const stand = layer("stand");
    const trophy = layers().filter((l) => l.ty === 4 && l !== stand);
    expect(trophy.every((l) => l.parent === stand.ind)).toBe(true);
    expect(stand.parent).toBeUndefined();
  });

  // Each row: what shows only inside a shape, and that shape's matte just above it.
  const mattes: [content: string, matte: string][] = [
    ["stars", "cup matte"],
    ["stripes", "stand matte"],
  ];
  it.each(mattes)("shows the %s only inside the %s", (content, matte) => {
    const at = layers().findIndex((l) => l.nm === content);
    expect(layers()[at - 1].nm).toBe(matte);
    expect(layers()[at - 1].td).toBe(1);
    expect(layers()[at].tt).toBe(1);
  });

  it("pops the trophy in from nothing while it swings upright with a wobble", () => {
    const { s, r, p } = layer("stand").ks;
    expect(firstValue(s)).toEqual([0, 0, 100]);
    expect(lastValue(s)).toEqual([100, 100, 100]);
    expect(Math.max(...keyframes(s).map((k) => k.s[0]))).toBeGreaterThan(100);
    const angles = keyframes(r).map((k) => k.s[0]);
    expect(angles[0]).toBeLessThan(-10);
    expect(angles.at(-1)).toBe(0);
    // The wobble: the angle changes sign more than once on its way to rest.
    const signs = angles.filter((a) => a !== 0).map(Math.sign);
    expect(signs.filter((sign, i) => i > 0 && sign !== signs[i - 1]).length).toBeGreaterThanOrEqual(2);
    // Along a short arc: the position moves with spatial tangents.
    expect(keyframes(p)[0]).toHaveProperty("to");
    expect(firstValue(p)).not.toEqual(lastValue(p));
  });

  it("draws each handle in three stages, left and right mirrored and together", () => {
    const starts: number[] = [];
    for (const stage of [1, 2, 3]) {
      const left = layer(`handle left ${stage}`);
      const right = layer(`handle right ${stage}`);
      expect(left.ip).toBe(right.ip);
      const path = (l: Layer) => JSON.stringify(l.shapes).match(/"v":(\[\[.*?\]\])/)![1];
      const mirrored = (JSON.parse(path(left)) as number[][]).map(([x, y]) => [-x, y]);
      expect(JSON.parse(path(right))).toEqual(mirrored);
      expect(count(left, "tm")).toBe(1);
      starts.push(left.ip);
    }
    expect(starts).toEqual([...starts].sort((a, b) => a - b));
    expect(new Set(starts).size).toBe(3);
  });

  it("glides the stars and stripes from left to right", () => {
    for (const name of ["stars", "stripes"]) {
      const p = layer(name).ks.p;
      expect(lastValue(p)[0]).toBeGreaterThan(firstValue(p)[0]);
    }
  });

  it("bursts two ray rings at different angles, then two sparkle bursts, and ends at rest", () => {
    const [rays1, rays2, sparkles1, sparkles2] = ["rays 1", "rays 2", "sparkles 1", "sparkles 2"].map(layer);
    expect([rays1, rays2].every((l) => l.refId === "ray_ring")).toBe(true);
    expect([sparkles1, sparkles2].every((l) => l.refId === "sparkle_burst")).toBe(true);
    expect(rays1.st).toBeLessThan(rays2.st);
    expect((rays1.ks.r as { k: number }).k).not.toBe((rays2.ks.r as { k: number }).k);
    expect(rays2.st).toBeLessThan(sparkles1.st);
    expect(sparkles1.st).toBeLessThan(sparkles2.st);
    // Nothing moves over the last frames: the trophy stands still.
    expect(Math.max(...keyTimes(doc("quillo").layers))).toBeLessThan(62);
  });
});

describe("pickTrophyAnimation", () => {
  // Each row: a palette key and the variant it plays.
  const cases: [name: string, palette: string, variant: string][] = [
    ["the default palette", "quillo", "quillo"],
    ["a palette with its own colours", "sakura", "sakura"],
    ["an unknown key", "no-such-palette", "quillo"],
    ["a key naming an object's own property", "hasOwnProperty", "quillo"],
  ];
  it.each(cases)("%s", (_name, palette, variant) => {
    const picked = pickTrophyAnimation(palette);
    expect(picked.key).toBe(variant);
    expect(picked.data).toBe(TROPHY_ANIMATIONS[variant]);
  });
});
