import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import { createHash } from "node:crypto";
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join, relative } from "node:path";

// The crash-report endpoint is the core's build setting of the same name, one value for both.
const crashEndpoint = process.env.QUILLO_CRASH_DSN ?? "";

/**
 * The build's debug id: a hash of everything the bundle is made from, so two builds of one tree
 * give the same files and the same id, and a crash report's frames match this build's maps.
 */
function treeDebugId(): string {
  const root = __dirname;
  const files: string[] = [];
  const walk = (dir: string) => {
    for (const name of readdirSync(dir).sort()) {
      const path = join(dir, name);
      if (statSync(path).isDirectory()) walk(path);
      else if (!/\.test\.tsx?$/.test(name)) files.push(path);
    }
  };
  walk(join(root, "src"));
  files.push(...["index.html", "popover.html", "package-lock.json", "vite.config.ts"].map((f) => join(root, f)));
  const hash = createHash("sha256");
  for (const file of files) hash.update(relative(root, file)).update("\0").update(readFileSync(file)).update("\0");
  hash.update(crashEndpoint);
  const hex = hash.digest("hex");
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-4${hex.slice(13, 16)}-8${hex.slice(17, 20)}-${hex.slice(20, 32)}`;
}

// Build-time flavour: an "oru" build defaults to the "oru" palette, every other build to "quillo".
const flavour = process.env.QUILLO_FLAVOUR ?? "quillo";

// Tests that depend on the local time zone run once per zone (a project each); everything else at UTC.
const zoned = "src/**/*.tz.test.{ts,tsx}";
const zones = ["UTC", "Europe/Prague", "Europe/London", "America/New_York", "Asia/Kolkata"];

export default defineConfig({
  // Absolute asset URLs work for both pages: /main/ and /tray-popover/ share the /assets/ folder.
  base: "/",
  plugins: [
    react(),
    {
      name: "quillo-flavour",
      transformIndexHtml: (html) => html.replace("__QUILLO_DEFAULT_PALETTE__", flavour === "oru" ? "oru" : "quillo"),
    },
  ],
  define: {
    __QUILLO_DEBUG_ID__: JSON.stringify(treeDebugId()),
    "import.meta.env.VITE_QUILLO_CRASH_DSN": JSON.stringify(crashEndpoint),
  },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    // Maps for matching crash reports, not referenced from the shipped files.
    sourcemap: "hidden",
    rollupOptions: {
      input: { main: "index.html", popover: "popover.html" },
    },
  },
  test: {
    // The suites run beside the C++ build and other suites on a shared machine: a test that
    // waits for real answers (the fake backend on loopback) gets time to receive them there.
    testTimeout: 60_000,
    hookTimeout: 60_000,
    projects: [
      {
        extends: true,
        test: {
          name: "unit",
          environment: "jsdom",
          include: ["src/**/*.test.{ts,tsx}"],
          exclude: [zoned],
          setupFiles: ["src/test/setup.ts"],
          env: { TZ: "UTC" },
        },
      },
      ...zones.map((tz) => ({
        extends: true as const,
        test: {
          name: `tz:${tz}`,
          environment: "jsdom",
          include: [zoned],
          setupFiles: ["src/test/setup.ts"],
          env: { TZ: tz },
        },
      })),
    ],
  },
});
