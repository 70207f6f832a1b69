// @vitest-environment node
import { describe, expect, it, vi } from "vitest";
import {
  BLOW_AWAY_SECONDS,
  layoutRings,
  PARTICLE_RINGS,
  ParticleSim,
  particleColors,
  POINTER_ABSENT,
  TRAIL_LENGTH,
} from "./particle-sim";

const FRAME_MS = 1000 / 60;
const absent = { pointerX: POINTER_ABSENT, pointerY: POINTER_ABSENT };

/** Steps the field at 60 frames a second from `from` for `frames` frames; answers the last t. */
function run(sim: ParticleSim, from: number, frames: number, pointer = absent): number {
  let t = from;
  for (let i = 0; i < frames; i++) {
    t += FRAME_MS;
    sim.step({ t, ...pointer });
  }
  return t;
}

const point = (sim: ParticleSim, ring: number, particle: number, trail = 0) => {
  const at = (particle * TRAIL_LENGTH + trail) * 3;
  const v = sim.rings[ring].vertices;
  return [v[at], v[at + 1], v[at + 2]];
};

describe("particle layout", () => {
  it("is the same for every field, 843 particles with small jitter", () => {
    const [a, b] = [layoutRings(), layoutRings()];
    expect(a.reduce((n, r) => n + r.ring.count, 0)).toBe(843);
    a.forEach((ring, c) => {
      expect(Array.from(ring.angle)).toEqual(Array.from(b[c].angle));
      expect(Array.from(ring.jitter)).toEqual(Array.from(b[c].jitter));
      expect(ring.angle.every((x) => x >= 0 && x < 2 * Math.PI)).toBe(true);
      expect(ring.jitter.every((x) => Math.abs(x) <= Math.PI / 36)).toBe(true);
    });
    // Different particles, not one angle repeated.
    expect(new Set(a.flatMap((r) => Array.from(r.angle))).size).toBe(843);
  });

  it("starts every trail point off screen until the field has a size", () => {
    const sim = new ParticleSim(0);
    expect(point(sim, 0, 0)).toEqual([-9999, -9999, 0]);
    expect(sim.resize(0, 600)).toBe(false);
    expect(sim.width).toBe(0);
  });

  it("fills the trails on the first sized frame as if the particles had been moving", () => {
    const sim = new ParticleSim(0);
    sim.resize(1000, 500);
    const angle = sim.rings[2].angle[0];
    sim.step({ t: 0, ...absent });
    const R = 500 * 0.48 * PARTICLE_RINGS[2].radiusFrac;
    // The frame itself then adds the newest point, so the oldest filled point has dropped off.
    const oldest = angle - PARTICLE_RINGS[2].speed * (1 / 60) * (TRAIL_LENGTH - 2);
    const [x, y, alpha] = point(sim, 2, 0, TRAIL_LENGTH - 1);
    expect(x).toBeCloseTo(500 + Math.cos(oldest) * R, 3);
    expect(y).toBeCloseTo(250 + Math.sin(oldest) * R, 3);
    expect(alpha).toBeCloseTo((1 / TRAIL_LENGTH) ** 2 * 0.88, 5);
    expect(point(sim, 2, 0, 0)[2]).toBeCloseTo(0.88, 5);
  });

  it("caps a frame's step after a stall at 50 ms", () => {
    const sim = new ParticleSim(0);
    sim.resize(800, 800);
    const before = sim.rings[0].angle[0];
    sim.step({ t: 5000, ...absent });
    expect(sim.rings[0].angle[0] - before).toBeCloseTo(0.62 * 0.05, 9);
  });
});

describe("blow-away", () => {
  it("lets the inner rings go first and the last ring vanish about 0.93 s after the start", () => {
    const sim = new ParticleSim(0);
    sim.resize(1280, 800);
    let t = run(sim, 0, 30);
    const start = t;
    sim.blowAway(start);
    const goneAt: number[] = [];
    for (let i = 0; i < 120 && goneAt.length < 9; i++) {
      t += FRAME_MS;
      sim.step({ t, ...absent });
      sim.visible.forEach((v, c) => {
        if (!v && goneAt[c] === undefined) goneAt[c] = (t - start) / 1000;
      });
    }
    expect(goneAt).toHaveLength(9);
    expect(goneAt).toEqual([...goneAt].sort((a, b) => a - b));
    expect(goneAt[8]).toBeGreaterThan(0.91);
    expect(goneAt[8]).toBeLessThan(0.95);
    expect(BLOW_AWAY_SECONDS).toBeCloseTo(0.932, 3);
  });

  it("flies each particle out along its direction at up to 1600 px/s", () => {
    const sim = new ParticleSim(0);
    sim.resize(1000, 1000);
    const t = run(sim, 0, 5);
    const [x0, y0] = point(sim, 8, 3);
    sim.blowAway(t);
    sim.step({ t, ...absent });
    // The launch point is where the particle was on its ring.
    expect(
      point(sim, 8, 3)
        .slice(0, 2)
        .map((v) => Math.round(v)),
    ).toEqual([x0, y0].map((v) => Math.round(v)));
    sim.step({ t: t + 500, ...absent });
    const [x1, y1] = point(sim, 8, 3);
    // Ring 8 leaves 0.36 s late: 0.14 s into its flight, 1600 x 0.14 px from its launch point.
    expect(Math.hypot(x1 - x0, y1 - y0)).toBeCloseTo(1600 * 0.14, 0);
  });

  it("keeps the first start when asked again", () => {
    const sim = new ParticleSim(0);
    sim.resize(400, 400);
    sim.blowAway(100);
    sim.blowAway(700);
    expect(sim.blowAwayEnd).toBeCloseTo(100 + BLOW_AWAY_SECONDS * 1000, 6);
  });
});

describe("pointer", () => {
  it("pulls nearby particles toward the smoothed pointer, which first travels in from far away", () => {
    const sim = new ParticleSim(0);
    sim.resize(1000, 1000);
    const plain = new ParticleSim(0);
    plain.resize(1000, 1000);
    // A point right on ring 3's first particle.
    const target = { pointerX: 0, pointerY: 0 };
    const onRing = () => {
      const a = sim.rings[3].angle[0];
      target.pointerX = 500 + Math.cos(a) * 480 * 0.48;
      target.pointerY = 500 + Math.sin(a) * 480 * 0.48;
    };
    let t = 0;
    onRing();
    // After a tenth of a second the smoothed point is still far off: no pull yet.
    for (let i = 0; i < 6; i++) {
      t += FRAME_MS;
      sim.step({ t, ...target });
      plain.step({ t, ...absent });
    }
    expect(point(sim, 3, 0)).toEqual(point(plain, 3, 0));
    for (let i = 0; i < 120; i++) {
      t += FRAME_MS;
      onRing();
      sim.step({ t, ...target });
      plain.step({ t, ...absent });
    }
    expect(point(sim, 3, 0)).not.toEqual(point(plain, 3, 0));
    // Far particles are left alone.
    expect(point(sim, 8, 100)).toEqual(point(plain, 8, 100));
  });

  it("calls back once when a particle is first touched, at most once per 80 ms", () => {
    const touched = vi.fn();
    const sim = new ParticleSim(0, touched);
    sim.resize(1000, 1000);
    // The centre: the innermost ring's particles are 48 px away, none within 15 px.
    let t = run(sim, 0, 3, { pointerX: 500, pointerY: 500 });
    expect(touched).not.toHaveBeenCalled();
    const a = sim.rings[0].angle[0] + PARTICLE_RINGS[0].speed * (FRAME_MS / 1000);
    const on = { pointerX: 500 + Math.cos(a) * 48, pointerY: 500 + Math.sin(a) * 48 };
    t += FRAME_MS;
    sim.step({ t, ...on });
    expect(touched).toHaveBeenCalledTimes(1);
    // Still touching the same particle: no second call.
    t += FRAME_MS;
    sim.step({ t, pointerX: on.pointerX, pointerY: on.pointerY });
    expect(touched).toHaveBeenCalledTimes(1);
  });
});

describe("particleColors", () => {
  // Each row: a palette key and its particle and core colours.
  const cases: [key: string, colour: string, core: string][] = [
    ["oru", "#00C0AA", "#7DE8D8"],
    ["nordic", "#22D3EE", "#6FE2F5"],
    ["quillo", "#C0C000", "#E8E840"],
    ["no-such-palette", "#C0C000", "#E8E840"],
    ["toString", "#C0C000", "#E8E840"],
  ];
  it.each(cases)("%s draws %s with a %s core", (key, colour, core) => {
    expect(particleColors(key)).toEqual({ colour, core });
  });
});
