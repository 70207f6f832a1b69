// The particle background's motion, kept apart from WebGL so that it can be stepped and checked
// without a context: nine rings orbiting the centre with trails, a pull toward the pointer and
// the blow-away that ends the setup wizard.

export interface ParticleRing {
  radiusFrac: number;
  count: number;
  /** Radians per second; the sign gives the direction. */
  speed: number;
  /** Point size in pixels of the canvas's backing store. */
  ptSize: number;
  maxAlpha: number;
}

export const PARTICLE_RINGS: readonly ParticleRing[] = [
  { radiusFrac: 0.1, count: 10, speed: 0.62, ptSize: 8, maxAlpha: 1 },
  { radiusFrac: 0.2, count: 18, speed: -0.26, ptSize: 6.5, maxAlpha: 0.95 },
  { radiusFrac: 0.33, count: 30, speed: 0.13, ptSize: 5.2, maxAlpha: 0.88 },
  { radiusFrac: 0.48, count: 48, speed: -0.068, ptSize: 4.2, maxAlpha: 0.78 },
  { radiusFrac: 0.64, count: 72, speed: 0.038, ptSize: 3.4, maxAlpha: 0.66 },
  { radiusFrac: 0.82, count: 100, speed: -0.022, ptSize: 2.6, maxAlpha: 0.54 },
  { radiusFrac: 1.02, count: 140, speed: 0.014, ptSize: 2, maxAlpha: 0.42 },
  { radiusFrac: 1.25, count: 185, speed: -0.009, ptSize: 1.5, maxAlpha: 0.3 },
  { radiusFrac: 1.52, count: 240, speed: 0.006, ptSize: 1.1, maxAlpha: 0.2 },
];

export const TRAIL_LENGTH = 20;
/** x, y and alpha per trail point. */
export const FLOATS_PER_POINT = 3;
const FLOATS_PER_PARTICLE = TRAIL_LENGTH * FLOATS_PER_POINT;

export const LAYOUT_SEED = 0xdeadbeef;
const BASE_RADIUS_OF_SHORTER_SIDE = 0.48;
const MAX_STEP_S = 0.05;
const OFF_SCREEN = -9999;
/** The pointer's "absent" position; anything left of -9000 counts as absent. */
export const POINTER_ABSENT = -99999;
const PULL_RADIUS = 160;
const PULL_PX = 48;
const TOUCH_PX = 15;
const RELEASE_PX = 20;
export const HAPTIC_GAP_MS = 80;

const RING_DELAY_S = 0.045;
const BLOW_SPAN_S = 1.4;
const BLOW_SPEED_PX = 1600;
const BLOW_RAMP_S = 0.08;
const FADE_POWER = 1.6;
const FADE_GAIN = 2.6;
/** The progress at which a ring has faded out: f = 1 - D^1.6 x 2.6 reaches 0. */
const GONE_AT = (1 / FADE_GAIN) ** (1 / FADE_POWER);

/** Seconds from the start of a blow-away until the outermost ring has faded out (about 0.93). */
export const BLOW_AWAY_SECONDS = (() => {
  const g = RING_DELAY_S * (PARTICLE_RINGS.length - 1);
  return g + GONE_AT * (BLOW_SPAN_S - g);
})();

export interface ParticleColours {
  colour: string;
  core: string;
}

const PARTICLE_COLOURS: Record<string, ParticleColours> = {
  oru: { colour: "#00C0AA", core: "#7DE8D8" },
  love: { colour: "#C2185B", core: "#EC6496" },
  halloween: { colour: "#FF5625", core: "#FF9864" },
  czech: { colour: "#11457E", core: "#62A3EA" },
  aurora: { colour: "#00C9A7", core: "#66DECE" },
  sakura: { colour: "#E879A0", core: "#F0A8C1" },
  cyber: { colour: "#A3E635", core: "#C3EF7C" },
  nordic: { colour: "#22D3EE", core: "#6FE2F5" },
};
const DEFAULT_COLOURS: ParticleColours = { colour: "#C0C000", core: "#E8E840" };

/** The particle and core colour of a palette; every key without its own gets the default pair. */
export function particleColors(palette: string): ParticleColours {
  return Object.hasOwn(PARTICLE_COLOURS, palette) ? PARTICLE_COLOURS[palette] : DEFAULT_COLOURS;
}

/** "#rrggbb" as three fractions, the form a colour uniform takes. */
export function rgbOf(hex: string): [number, number, number] {
  const n = Number.parseInt(hex.slice(1), 16);
  return [((n >> 16) & 255) / 255, ((n >> 8) & 255) / 255, (n & 255) / 255];
}

/** A small seeded generator of fractions in [0, 1). */
export function mulberry32(seed: number): () => number {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

export interface RingState {
  ring: ParticleRing;
  angle: Float64Array;
  jitter: Float64Array;
  launchX: Float64Array;
  launchY: Float64Array;
  dirX: Float64Array;
  dirY: Float64Array;
  touched: Uint8Array;
  /** The vertices uploaded for this ring: count x TRAIL_LENGTH x (x, y, alpha), newest point first. */
  vertices: Float32Array;
}

/** The same layout on every run: two draws per particle, ring by ring, from the fixed seed. */
export function layoutRings(): RingState[] {
  const next = mulberry32(LAYOUT_SEED);
  return PARTICLE_RINGS.map((ring) => {
    const state: RingState = {
      ring,
      angle: new Float64Array(ring.count),
      jitter: new Float64Array(ring.count),
      launchX: new Float64Array(ring.count),
      launchY: new Float64Array(ring.count),
      dirX: new Float64Array(ring.count),
      dirY: new Float64Array(ring.count),
      touched: new Uint8Array(ring.count),
      vertices: new Float32Array(ring.count * FLOATS_PER_PARTICLE),
    };
    for (let p = 0; p < ring.count; p++) {
      state.angle[p] = next() * 2 * Math.PI;
      state.jitter[p] = (next() - 0.5) * (Math.PI / 18);
      for (let i = 0; i < TRAIL_LENGTH; i++) {
        state.vertices[p * FLOATS_PER_PARTICLE + i * FLOATS_PER_POINT] = OFF_SCREEN;
        state.vertices[p * FLOATS_PER_PARTICLE + i * FLOATS_PER_POINT + 1] = OFF_SCREEN;
      }
    }
    return state;
  });
}

export interface FrameInput {
  /** Frame time in ms, on the same clock as the blow-away's start. */
  t: number;
  /** The pointer relative to the canvas's top left corner, or POINTER_ABSENT. */
  pointerX: number;
  pointerY: number;
}

/**
 * The moving state of one field. `step` advances it by one animation frame and fills every
 * ring's vertex array; the caller draws the rings whose `visible` flag is set.
 */
export class ParticleSim {
  readonly rings = layoutRings();
  /** Which rings still show after the last step. */
  readonly visible = new Array<boolean>(PARTICLE_RINGS.length).fill(true);
  width = 0;
  height = 0;
  private baseRadius = 0;
  private previousT: number;
  private smoothX = POINTER_ABSENT;
  private smoothY = POINTER_ABSENT;
  private trailsFilled = false;
  private blowStart: number | null = null;
  private launched = false;
  private lastHaptic = Number.NEGATIVE_INFINITY;

  constructor(
    mountT: number,
    private readonly onTouch: () => void = () => {},
  ) {
    this.previousT = mountT;
  }

  /** False for a zero width or height, which is ignored. */
  resize(width: number, height: number): boolean {
    if (width <= 0 || height <= 0) return false;
    this.width = width;
    this.height = height;
    this.baseRadius = Math.min(width, height) * BASE_RADIUS_OF_SHORTER_SIDE;
    return true;
  }

  /** Starts the blow-away at `t` (ms); later calls keep the first start. */
  blowAway(t: number): void {
    if (this.blowStart === null) this.blowStart = t;
  }

  get blowingAway(): boolean {
    return this.blowStart !== null;
  }

  /** The ms time at which the last ring will have faded out, once a blow-away runs. */
  get blowAwayEnd(): number | null {
    return this.blowStart === null ? null : this.blowStart + BLOW_AWAY_SECONDS * 1000;
  }

  /** Advances one frame; answers whether any ring is still visible. */
  step({ t, pointerX, pointerY }: FrameInput): boolean {
    const dt = Math.max(0, Math.min((t - this.previousT) / 1000, MAX_STEP_S));
    this.previousT = t;
    const cx = this.width / 2;
    const cy = this.height / 2;
    const k = 1 - 0.008 ** dt;
    const pointerPresent = pointerX > -9000;
    if (pointerPresent) {
      this.smoothX += (pointerX - this.smoothX) * k;
      this.smoothY += (pointerY - this.smoothY) * k;
    } else {
      this.smoothX += (POINTER_ABSENT - this.smoothX) * k * 0.06;
      this.smoothY += (POINTER_ABSENT - this.smoothY) * k * 0.06;
    }
    const e = this.blowStart === null ? 0 : Math.max(0, (t - this.blowStart) / 1000);
    if (this.blowStart !== null && !this.launched) this.launch(cx, cy);
    if (!this.trailsFilled) this.fillTrails(cx, cy);

    let anyVisible = false;
    for (let c = 0; c < this.rings.length; c++) {
      const state = this.rings[c];
      const g = RING_DELAY_S * c;
      const q = this.blowStart === null ? 0 : Math.max(0, e - g);
      const progress = Math.min(q / (BLOW_SPAN_S - g), 1);
      const fade = this.blowStart === null ? 1 : Math.max(0, 1 - progress ** FADE_POWER * FADE_GAIN);
      this.visible[c] = fade > 0;
      if (fade <= 0) continue;
      anyVisible = true;
      if (this.blowStart === null) this.orbit(state, dt, cx, cy, pointerPresent, pointerX, pointerY);
      else this.fly(state, q);
      writeAlphas(state, fade);
    }
    return anyVisible;
  }

  private ringPoint(state: RingState, angle: number, cx: number, cy: number): [number, number] {
    const r = state.ring.radiusFrac * this.baseRadius;
    return [cx + Math.cos(angle) * r, cy + Math.sin(angle) * r];
  }

  private launch(cx: number, cy: number) {
    this.launched = true;
    for (const state of this.rings) {
      for (let p = 0; p < state.ring.count; p++) {
        const [x, y] = this.ringPoint(state, state.angle[p], cx, cy);
        state.launchX[p] = x;
        state.launchY[p] = y;
        state.dirX[p] = Math.cos(state.angle[p] + state.jitter[p]);
        state.dirY[p] = Math.sin(state.angle[p] + state.jitter[p]);
      }
    }
  }

  /** As if every particle had already moved for a trail's length of frames at 60 a second. */
  private fillTrails(cx: number, cy: number) {
    this.trailsFilled = true;
    for (const state of this.rings) {
      const v = state.vertices;
      for (let p = 0; p < state.ring.count; p++) {
        for (let i = TRAIL_LENGTH - 1; i >= 0; i--) {
          const [x, y] = this.ringPoint(state, state.angle[p] - state.ring.speed * (1 / 60) * i, cx, cy);
          const at = p * FLOATS_PER_PARTICLE + i * FLOATS_PER_POINT;
          v[at] = x;
          v[at + 1] = y;
        }
      }
    }
  }

  private orbit(
    state: RingState,
    dt: number,
    cx: number,
    cy: number,
    pointerPresent: boolean,
    pointerX: number,
    pointerY: number,
  ) {
    for (let p = 0; p < state.ring.count; p++) {
      state.angle[p] += state.ring.speed * dt;
      let [x, y] = this.ringPoint(state, state.angle[p], cx, cy);
      const dx = this.smoothX - x;
      const dy = this.smoothY - y;
      const d2 = dx * dx + dy * dy;
      if (d2 < PULL_RADIUS * PULL_RADIUS && d2 > 0.001) {
        const d = Math.sqrt(d2);
        const pull = (1 - d / PULL_RADIUS) ** 2 * PULL_PX;
        x += (dx / d) * pull;
        y += (dy / d) * pull;
      }
      if (pointerPresent) this.touch(state, p, Math.hypot(pointerX - x, pointerY - y));
      pushTrail(state.vertices, p, x, y);
    }
  }

  private touch(state: RingState, p: number, distance: number) {
    if (distance < TOUCH_PX) {
      if (state.touched[p]) return;
      state.touched[p] = 1;
      if (this.previousT - this.lastHaptic > HAPTIC_GAP_MS) {
        this.lastHaptic = this.previousT;
        this.onTouch();
      }
    } else if (distance > RELEASE_PX) {
      state.touched[p] = 0;
    }
  }

  private fly(state: RingState, q: number) {
    const ramp = q < BLOW_RAMP_S ? q / BLOW_RAMP_S : 1;
    const travel = BLOW_SPEED_PX * q * ramp;
    for (let p = 0; p < state.ring.count; p++)
      pushTrail(
        state.vertices,
        p,
        state.launchX[p] + state.dirX[p] * travel,
        state.launchY[p] + state.dirY[p] * travel,
      );
  }
}

function pushTrail(v: Float32Array, p: number, x: number, y: number) {
  const start = p * FLOATS_PER_PARTICLE;
  v.copyWithin(start + FLOATS_PER_POINT, start, start + FLOATS_PER_PARTICLE - FLOATS_PER_POINT);
  v[start] = x;
  v[start + 1] = y;
}

function writeAlphas(state: RingState, fade: number) {
  const v = state.vertices;
  for (let i = 0; i < TRAIL_LENGTH; i++) {
    const alpha = (1 - i / TRAIL_LENGTH) ** 2 * state.ring.maxAlpha * fade;
    for (let p = 0, at = i * FLOATS_PER_POINT + 2; p < state.ring.count; p++, at += FLOATS_PER_PARTICLE) v[at] = alpha;
  }
}
