// The sync widget's ring: a 300-degree arc with its gap at the top, and the segment that travels
// along it while the issue index is rebuilt.

export const BOX = 40;
export const RADIUS = 17.5;
const SWEEP_DEG = 300;
/** The arc's length, about 91.63 px. */
export const ARC_LENGTH = (2 * Math.PI * RADIUS * SWEEP_DEG) / 360;
/** The moving segment's full length. */
export const SEGMENT_LENGTH = 0.35 * ARC_LENGTH;
/** One pass of the segment's position; past L + S nothing is drawn until the next pass. */
export const CYCLE_LENGTH = 1.08 * (ARC_LENGTH + SEGMENT_LENGTH);
export const CYCLE_MS = 1600;

const point = (deg: number) => {
  const rad = (deg * Math.PI) / 180;
  const c = BOX / 2;
  return `${+(c + RADIUS * Math.sin(rad)).toFixed(3)} ${+(c - RADIUS * Math.cos(rad)).toFixed(3)}`;
};

/** Clockwise from 30 degrees right of the top to 30 degrees left of it. */
export const ARC_PATH = `M ${point(30)} A ${RADIUS} ${RADIUS} 0 1 1 ${point(330)}`;

/** Where the segment starts along the arc and how long it is at position p, or null when it is not drawn. */
export function segmentAt(p: number): { start: number; length: number } | null {
  const start = Math.max(0, p - SEGMENT_LENGTH);
  const length = Math.min(p, SEGMENT_LENGTH, ARC_LENGTH - start);
  return length > 0 ? { start, length } : null;
}

/** The segment's position after `elapsedMs` of re-indexing. */
export const positionAt = (elapsedMs: number): number => ((elapsedMs % CYCLE_MS) / CYCLE_MS) * CYCLE_LENGTH;

/** The count under the cloud: whole thousands above 9999, thousands to one decimal above 999. */
export function shortCount(count: number): string {
  if (count > 9999) return `${Math.floor(count / 1000)}k`;
  if (count > 999) return `${(Math.floor(count / 100) / 10).toFixed(1)}k`;
  return String(count);
}
