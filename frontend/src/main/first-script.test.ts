// @vitest-environment node
// What the main page's first script holds: everything its entry reaches through static imports.
// The setup path's weight (the wizard, the particle field, the trophy documents), the
// application's frame (the shell and its timer bar, which the sign-in screens do not need) and the
// chrome loaded with its view stay out of it; they come through dynamic imports only.
import { existsSync, readFileSync, statSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";
import { describe, expect, it } from "vitest";

const SRC = join(__dirname, "..");

function resolveImport(from: string, spec: string): string | null {
  if (!spec.startsWith(".")) return null;
  const base = resolve(dirname(from), spec);
  for (const candidate of [`${base}.ts`, `${base}.tsx`, join(base, "index.ts"), base])
    if (existsSync(candidate) && statSync(candidate).isFile()) return candidate;
  return null;
}

/** Every file the entry reaches without a dynamic import(). */
function staticallyReached(entry: string): Set<string> {
  const reached = new Set<string>();
  const visit = (file: string) => {
    if (reached.has(file)) return;
    reached.add(file);
    if (file.endsWith(".json")) return;
    const text = readFileSync(file, "utf8");
    const specs = [
      ...text.matchAll(
        /(?:^|\n)\s*(?:import|export)[^'"();]*?from\s+["']([^"']+)["']|(?:^|\n)\s*import\s+["']([^"']+)["']/g,
      ),
    ];
    for (const m of specs) {
      const next = resolveImport(file, m[1] ?? m[2]);
      if (next) visit(next);
    }
  };
  visit(entry);
  return reached;
}

describe("the main page's first script", () => {
  const reached = [...staticallyReached(join(SRC, "main", "main.tsx"))].map((f) => relative(SRC, f));

  it("reaches the shell", () => {
    expect(reached).toContain(join("main", "shell", "screens.tsx"));
  });

  // Each row: what stays out, as a pattern of its path.
  const kept: [name: string, pattern: RegExp][] = [
    ["the trophy documents", /shared[/\\]animations[/\\]trophy/],
    ["the particle field", /main[/\\]components[/\\](ParticleField|particle-)/],
    ["the setup wizard", /main[/\\]setup[/\\]/],
    ["the title bar", /main[/\\]titlebar[/\\]/],
    ["the About dialog", /main[/\\]about[/\\]/],
    ["the application shell", /main[/\\]shell[/\\]AppShell/],
    ["the timer bar", /main[/\\]timer[/\\]TimerBar/],
  ];
  it.each(kept)("leaves out %s", (_name, pattern) => {
    expect(reached.filter((f) => pattern.test(f))).toEqual([]);
  });
});
