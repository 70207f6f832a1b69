import { describe, expect, it } from "vitest";
import { rowSegments, type Segment } from "./windowed-rows";

const row = (index: number): Segment => ({ kind: "row", index });
const gap = (index: number, height: number): Segment => ({ kind: "gap", index, height });

describe("which rows a long list draws", () => {
  // Ten rows of 50 px but the fourth, of 80 px: the list is 530 px tall.
  const heights = [50, 50, 50, 80, 50, 50, 50, 50, 50, 50];
  it.each<[string, number, number, number[], Segment[]]>([
    ["the part at the top", -200, 120, [], [row(0), row(1), row(2), gap(3, 380)]],
    ["a part in the middle, a row that only touches it left out", 150, 230, [], [gap(0, 150), row(3), gap(4, 300)]],
    ["the part at the end", 400, 900, [], [gap(0, 380), row(7), row(8), row(9)]],
    [
      "a pinned row far below, with a gap on each side",
      -200,
      60,
      [8],
      [row(0), row(1), gap(2, 330), row(8), gap(9, 50)],
    ],
    ["a pinned row inside the part, drawn once", 0, 100, [1], [row(0), row(1), gap(2, 430)]],
    ["a part past the list", 600, 900, [], [gap(0, 530)]],
  ])("%s", (_, from, to, pinned, expected) => {
    expect(rowSegments(heights, from, to, pinned)).toEqual(expected);
  });

  it("keeps the list's height in its gaps whatever is drawn", () => {
    for (const [from, to] of [
      [-50, 10],
      [170, 171],
      [300, 1000],
    ]) {
      const segments = rowSegments(heights, from, to, [5]);
      const height = segments.reduce((sum, s) => sum + (s.kind === "gap" ? s.height : heights[s.index]), 0);
      expect(height).toBe(530);
    }
  });
});
