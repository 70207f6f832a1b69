// Values that move from where they are to a target over a duration through a cubic Bézier easing.

export type Easing = readonly [number, number, number, number];

export const EASE: Easing = [0.25, 0.1, 0.25, 1];
export const EASE_IN_OUT: Easing = [0.42, 0, 0.58, 1];
export const OVERSHOOT: Easing = [0.34, 1.56, 0.64, 1];

/** The eased progress at `t` (0 to 1) of the curve from (0,0) to (1,1) through two control points. */
export function cubicBezier([x1, y1, x2, y2]: Easing, t: number): number {
  if (t <= 0) return 0;
  if (t >= 1) return 1;
  const coord = (a: number, b: number, s: number) => 3 * a * s * (1 - s) ** 2 + 3 * b * s * s * (1 - s) + s ** 3;
  // Find the curve parameter whose x is t by bisection: x(s) rises monotonically for these curves.
  let lo = 0;
  let hi = 1;
  let s = t;
  for (let i = 0; i < 30; i++) {
    const x = coord(x1, x2, s);
    if (Math.abs(x - t) < 1e-6) break;
    if (x < t) lo = s;
    else hi = s;
    s = (lo + hi) / 2;
  }
  return coord(y1, y2, s);
}

export class Tween {
  private from: number;
  private to: number;
  private startedAt = 0;
  private duration = 0;
  private easing: Easing = EASE;
  private current: number;

  constructor(value: number) {
    this.from = value;
    this.to = value;
    this.current = value;
  }

  get target(): number {
    return this.to;
  }

  get value(): number {
    return this.current;
  }

  /** Moves towards `to` from the value shown now; a target already set keeps its running tween. */
  set(to: number, duration: number, now: number, easing: Easing = EASE): void {
    if (to === this.to) return;
    this.from = this.current;
    this.to = to;
    this.startedAt = now;
    this.duration = duration;
    this.easing = easing;
    if (duration <= 0) this.current = to;
  }

  /** Restarts from `from` to `to` even when the target is unchanged. */
  restart(from: number, to: number, duration: number, now: number, easing: Easing = EASE): void {
    this.current = from;
    this.to = Number.NaN;
    this.set(to, duration, now, easing);
  }

  jump(value: number): void {
    this.from = value;
    this.to = value;
    this.current = value;
    this.duration = 0;
  }

  /** Advances to `now`; true while still moving. */
  tick(now: number): boolean {
    if (this.current === this.to) return false;
    const progress = this.duration > 0 ? (now - this.startedAt) / this.duration : 1;
    if (progress >= 1) {
      this.current = this.to;
      return false;
    }
    this.current = this.from + (this.to - this.from) * cubicBezier(this.easing, progress);
    return true;
  }

  get running(): boolean {
    return this.current !== this.to;
  }
}
