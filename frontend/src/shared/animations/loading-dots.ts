// The loading-dots animation, built as Lottie data: 610 x 160 px, 60 fps, 81 frames. Four dots
// of one colour in a row; a wave runs along them from left to right (each dot rises, grows and
// turns opaque, then settles as the next one peaks), then all four rest until the loop restarts.
import { hexToRgb } from "../../theme/colour";

export const DOTS_WIDTH = 610;
export const DOTS_HEIGHT = 160;
export const DOTS_FPS = 60;
export const DOTS_FRAMES = 81;

const DOT_COUNT = 4;
const DOT_SIZE = 64;
const RISE = 30;
const STAGGER = 10; // frames between two dots' starts
const WAVE = 24; // frames of one dot's rise and fall; the last dot settles at frame 54
const REST_OPACITY = 35;
const PEAK_SCALE = 125;

type Keyframe = { t: number; s: number[]; i?: { x: number[]; y: number[] }; o?: { x: number[]; y: number[] } };

const ease = { i: { x: [0.4], y: [1] }, o: { x: [0.6], y: [0] } };

function track(frames: [number, number[]][]): { a: 1; k: Keyframe[] } {
  return {
    a: 1,
    k: frames.map(([t, s], index) => (index === frames.length - 1 ? { t, s } : { t, s, ...ease })),
  };
}

export interface LottieAnimation {
  v: string;
  fr: number;
  ip: number;
  op: number;
  w: number;
  h: number;
  nm: string;
  ddd: 0;
  assets: unknown[];
  layers: unknown[];
}

export function buildLoadingDots(colour: string): LottieAnimation {
  const [r, g, b] = hexToRgb(colour).map((c) => Math.round((c / 255) * 1000) / 1000);
  const spacing = DOTS_WIDTH / DOT_COUNT;
  const baseY = DOTS_HEIGHT / 2 + RISE / 2;
  const layers = Array.from({ length: DOT_COUNT }, (_, i) => {
    const x = spacing * (i + 0.5);
    const start = i * STAGGER;
    const peak = start + WAVE / 2;
    const end = start + WAVE;
    const at = <T extends number[]>(rest: T, high: T): [number, number[]][] => [
      [0, rest],
      [start, rest],
      [peak, high],
      [end, rest],
      [DOTS_FRAMES, rest],
    ];
    return {
      ddd: 0,
      ind: i + 1,
      ty: 4,
      nm: `dot ${i + 1}`,
      sr: 1,
      ks: {
        o: track(at([REST_OPACITY], [100])),
        r: { a: 0, k: 0 },
        p: track(at([x, baseY, 0], [x, baseY - RISE, 0])),
        a: { a: 0, k: [0, 0, 0] },
        s: track(at([100, 100, 100], [PEAK_SCALE, PEAK_SCALE, 100])),
      },
      ao: 0,
      shapes: [
        {
          ty: "gr",
          nm: "dot",
          it: [
            { ty: "el", nm: "circle", d: 1, p: { a: 0, k: [0, 0] }, s: { a: 0, k: [DOT_SIZE, DOT_SIZE] } },
            { ty: "fl", nm: "fill", c: { a: 0, k: [r, g, b, 1] }, o: { a: 0, k: 100 }, r: 1 },
            {
              ty: "tr",
              p: { a: 0, k: [0, 0] },
              a: { a: 0, k: [0, 0] },
              s: { a: 0, k: [100, 100] },
              r: { a: 0, k: 0 },
              o: { a: 0, k: 100 },
            },
          ],
        },
      ],
      ip: 0,
      op: DOTS_FRAMES,
      st: 0,
      bm: 0,
    };
  });
  return {
    v: "5.7.4",
    fr: DOTS_FPS,
    ip: 0,
    op: DOTS_FRAMES,
    w: DOTS_WIDTH,
    h: DOTS_HEIGHT,
    nm: "loading dots",
    ddd: 0,
    assets: [],
    layers,
  };
}
