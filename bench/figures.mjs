// What every benchmark prints: each interleaved pair (the product's time beside its baseline's,
// taken one right after the other) with its ratio, then the ratios' min / median / max beside
// the aim. A ratio of two medians hides how the pairs spread, so none is printed.
import { readFileSync, statSync } from "node:fs";
import { join } from "node:path";

export const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};

/** min / median / max of `xs`. */
export const spread = (xs) => ({
  min: Math.min(...xs),
  median: median(xs),
  max: Math.max(...xs),
});

const fixed = (x, digits) => (Number.isFinite(x) ? x.toFixed(digits) : String(x));

/**
 * Prints the pairs of one figure and their ratio's spread; answers the spread.
 * `pairs`: [{ product, baseline }]; `aim`: the largest ratio the figure may have (its median);
 * `stably`: the aim holds for every pair (the largest ratio), not only the median; `atLeast`:
 * instead, the smallest ratio every pair must have.
 */
export function printPairs(title, pairs, { aim, stably = false, atLeast, unit = "ms", digits = 1 } = {}) {
  const ratios = pairs.map((p) => p.product / p.baseline);
  console.log(`${title}: ${pairs.length} pairs (product / baseline = ratio)`);
  const cells = pairs.map(
    (p, i) => `${fixed(p.product, digits)} / ${fixed(p.baseline, digits)} = ${fixed(ratios[i], 2)}`,
  );
  for (let i = 0; i < cells.length; i += 4) console.log(`  ${cells.slice(i, i + 4).join("   ")}`);
  const s = spread(ratios);
  const met = (ok) => (ok ? "  met" : "  NOT met");
  const aimText =
    atLeast !== undefined
      ? `   aim >= ${atLeast}x every pair${met(s.min >= atLeast)}`
      : aim === undefined
        ? ""
        : stably
          ? `   aim <= ${aim}x every pair${met(s.max <= aim)}`
          : `   aim <= ${aim}x${met(s.median <= aim)}`;
  console.log(
    `  ratio min / median / max: ${fixed(s.min, 2)} / ${fixed(s.median, 2)} / ${fixed(s.max, 2)}${aimText}   (${unit})`,
  );
  return s;
}

/** The bytes a built page loads before its first paint: its entry script and every chunk that
 * script imports statically, transitively (the chunks the browser must have before the entry
 * runs); dynamic imports are left out. `html` is the page's file in `dist`. */
export function firstPaintBytes(dist, html = "index.html") {
  const page = readFileSync(join(dist, html), "utf8");
  const entry = /<script type="module"[^>]*src="\/?([^"]+)"/.exec(page)[1];
  const seen = new Map();
  const visit = (file) => {
    if (seen.has(file)) return;
    const path = join(dist, file);
    seen.set(file, statSync(path).size);
    const text = readFileSync(path, "utf8");
    const folder = file.slice(0, file.lastIndexOf("/") + 1);
    // `import{a as b}from"./x.js"` and `import"./x.js"`; `import("./x.js")` is dynamic.
    for (const m of text.matchAll(
      /(?:^|[;\s})])import\s*(?:[\w$]+\s*,?\s*)?(?:\{[^}]*\}|\*\s*as\s+[\w$]+)?\s*(?:from\s*)?"(\.\/[^"]+\.js)"/g,
    ))
      visit(folder + m[1].slice(2));
  };
  visit(entry);
  const files = [...seen].map(([file, size]) => ({ file, size }));
  return {
    entry: files[0],
    files,
    total: files.reduce((a, f) => a + f.size, 0),
  };
}

/** Prints the main page's bytes before its first paint (`dist`: the built front end) beside the aim. */
export function printFirstPaintBytes(dist, aim = 800_000) {
  const bytes = firstPaintBytes(dist);
  const files = bytes.files.map((f) => `${f.file} ${f.size}`).join(", ");
  console.log(`main page before its first paint: ${bytes.total} bytes (${files})`);
  console.log(
    `  ratio to the ${aim / 1000} KB aim: ${(bytes.total / aim).toFixed(3)}${bytes.total <= aim ? "  met" : "  NOT met"}`,
  );
  return bytes;
}
