// @vitest-environment node
// The module graph of the front end: no import cycles, and only the api layer touches the
// core's bridge object.
import { readdirSync, readFileSync, statSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";
import { describe, expect, it } from "vitest";

const SRC = __dirname;
const isSource = (f: string) =>
  /\.(ts|tsx)$/.test(f) && !/\.test\.(ts|tsx)$/.test(f) && !f.includes(`${join("src", "test")}`);

function files(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    return statSync(path).isDirectory() ? files(path) : [path];
  });
}

const sources = files(SRC).filter(isSource);

function resolveImport(from: string, spec: string): string | null {
  if (!spec.startsWith(".")) return null;
  const base = resolve(dirname(from), spec);
  for (const candidate of [base, `${base}.ts`, `${base}.tsx`, join(base, "index.ts")]) {
    if (sources.includes(candidate)) return candidate;
  }
  return null;
}

const graph = new Map(
  sources.map((file) => {
    const text = readFileSync(file, "utf8");
    const specs = [...text.matchAll(/(?:import|export)[^'"]*?from\s+["']([^"']+)["']|import\s+["']([^"']+)["']/g)].map(
      (m) => m[1] ?? m[2],
    );
    return [file, specs.map((s) => resolveImport(file, s)).filter((f): f is string => f !== null)];
  }),
);

describe("module graph", () => {
  it("has no import cycles", () => {
    const state = new Map<string, "open" | "done">();
    const cycles: string[] = [];
    const visit = (file: string, path: string[]) => {
      if (state.get(file) === "done") return;
      if (state.get(file) === "open") {
        cycles.push([...path.slice(path.indexOf(file)), file].map((f) => relative(SRC, f)).join(" -> "));
        return;
      }
      state.set(file, "open");
      for (const next of graph.get(file) ?? []) visit(next, [...path, file]);
      state.set(file, "done");
    };
    for (const file of sources) visit(file, []);
    expect(cycles).toEqual([]);
  });

  it("touches the core's bridge object only in the api layer", () => {
    const outside = sources.filter(
      (f) => readFileSync(f, "utf8").includes("__QUILLO_BRIDGE__") && !relative(SRC, f).startsWith("api"),
    );
    expect(outside.map((f) => relative(SRC, f))).toEqual([]);
  });

  it("keeps the crash-report client out of the popover, which never starts it", () => {
    const reached = new Set<string>();
    const walk = (file: string) => {
      if (reached.has(file)) return;
      reached.add(file);
      for (const next of graph.get(file) ?? []) walk(next);
    };
    walk(join(SRC, "popover", "popover.tsx"));
    const loaders = [...reached].filter((f) => /from\s+["']@sentry\//.test(readFileSync(f, "utf8")));
    expect(loaders.map((f) => relative(SRC, f))).toEqual([]);
    expect(reached.size).toBeGreaterThan(3);
  });

  it("keeps the shared layers free of the pages", () => {
    const layered = sources.filter((f) => /^(api|hooks|shared|theme)\//.test(relative(SRC, f)));
    const offenders = layered.flatMap((f) =>
      (graph.get(f) ?? [])
        .filter((dep) => /^(main|popover|gallery)\//.test(relative(SRC, dep)))
        .map((dep) => `${relative(SRC, f)} -> ${relative(SRC, dep)}`),
    );
    expect(offenders).toEqual([]);
  });
});
