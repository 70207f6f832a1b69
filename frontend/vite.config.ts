import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import { randomUUID } from "node:crypto";

// Build-time flavour: an "oru" build defaults to the "oru" palette, every other build to "quillo".
const flavour = process.env.QUILLO_FLAVOUR ?? "quillo";

// Tests that depend on the local time zone run once per zone (a project each); everything else at UTC.
const zoned = "src/**/*.tz.test.{ts,tsx}";
const zones = ["UTC", "Europe/Prague", "Europe/London", "America/New_York"];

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
    __QUILLO_DEBUG_ID__: JSON.stringify(randomUUID()),
  },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    rollupOptions: {
      input: { main: "index.html", popover: "popover.html" },
    },
  },
  test: {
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
