// @vitest-environment node
// What the main page's first script holds: everything its entry reaches through static imports.
// The setup path's weight (the wizard, the particle field, the trophy documents), the
// application's frame (the shell and its timer bar, which the sign-in screens do not need), the
// chrome loaded with its view, the account backend's database and row-change parts and the
// crash-report client's tracing stay out of it; they come through dynamic imports only. Type-only
// imports are left out: nothing of them is in the built script.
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

/**
 * Every file the entry reaches without a dynamic import(), and what those files import from
 * packages: each package's imported names ("*" for the whole package, "default" for its default
 * export, "" for its side effects alone).
 */
function staticallyReached(entry: string): { files: Set<string>; packages: Map<string, Set<string>> } {
  const files = new Set<string>();
  const packages = new Map<string, Set<string>>();
  const visit = (file: string) => {
    if (files.has(file)) return;
    files.add(file);
    if (file.endsWith(".json")) return;
    const text = readFileSync(file, "utf8");
    const specs = [
      ...text.matchAll(
        /(?:^|\n)\s*(?:import|export)(?!\s+type\b)([^'"();]*?)from\s+["']([^"']+)["']|(?:^|\n)\s*import\s+["']([^"']+)["']/g,
      ),
    ];
    for (const m of specs) {
      const spec = m[2] ?? m[3];
      const next = resolveImport(file, spec);
      if (next) visit(next);
      else if (!spec.startsWith(".")) {
        const names = packages.get(spec) ?? new Set<string>();
        const clause = m[1] ?? "";
        if (m[3] !== undefined) names.add("");
        if (/\*/.test(clause)) names.add("*");
        if (/^\s*[\w$]+\s*(,|$)/.test(clause)) names.add("default");
        for (const named of /\{([^}]*)\}/.exec(clause)?.[1].split(",") ?? []) {
          const name = named.trim().split(/\s+as\s+/)[0];
          if (name && !name.startsWith("type ")) names.add(name);
        }
        packages.set(spec, names);
      }
    }
  };
  visit(entry);
  return { files, packages };
}

describe("the main page's first script", () => {
  const { files, packages } = staticallyReached(join(SRC, "main", "main.tsx"));
  const reached = [...files].map((f) => relative(SRC, f));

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

  it("reaches the account backend's sign-in part and the crash-report client", () => {
    expect(packages.get("@supabase/auth-js")).toBeDefined();
    expect(packages.get("@sentry/react")).toBeDefined();
  });

  // Each row: a package, and what of it stays out: all of it, or the names given ("*": an import
  // of the whole package, which would bring them too).
  const keptPackages: [name: string, pkg: string, names: "all" | string[]][] = [
    ["the whole account backend client", "@supabase/supabase-js", "all"],
    ["the account backend's database part", "@supabase/postgrest-js", "all"],
    ["the account backend's row-change part", "@supabase/realtime-js", "all"],
    ["the crash-report client's tracing", "@sentry/react", ["*", "browserTracingIntegration"]],
  ];
  it.each(keptPackages)("leaves out %s", (_name, pkg, names) => {
    const imported = [...(packages.get(pkg) ?? [])];
    expect(names === "all" ? imported : imported.filter((n) => names.includes(n))).toEqual([]);
  });
});
