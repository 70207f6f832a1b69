// Colour helpers shared by the scripts that make an animation's palette variants from one
// template: fills and strokes carry a static colour as c: { a: 0, k: [r, g, b, a] }.

/** A "#rrggbb" colour as the player's [r, g, b, a] of fractions, to four places. */
export function lottieColour(hex) {
  const n = Number.parseInt(hex.slice(1), 16);
  return [(n >> 16) & 255, (n >> 8) & 255, n & 255].map((c) => Math.round((c / 255) * 10000) / 10000).concat(1);
}

const sameColour = (a, b) => Array.isArray(a) && a.length === b.length && a.every((v, i) => v === b[i]);

/**
 * A copy of `node` in which every static colour equal to one of the pairs' `from` becomes its
 * `to`; all pairs are applied at once, so a colour changed by one pair is never changed again.
 */
export function recolour(node, pairs) {
  if (Array.isArray(node)) return node.map((item) => recolour(item, pairs));
  if (node === null || typeof node !== "object") return node;
  const out = {};
  for (const [key, value] of Object.entries(node)) {
    const pair = key === "c" && value && value.a === 0 ? pairs.find((p) => sameColour(value.k, p.from)) : undefined;
    out[key] = pair ? { ...value, k: [...pair.to] } : recolour(value, pairs);
  }
  return out;
}
