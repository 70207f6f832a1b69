// The particle field's drawing as one plain script (not shipped with the program): the desktop
// tests and the frame-time bench evaluate it in the program's own web view.
import { defineConfig } from "vite";

export default defineConfig({
  build: {
    lib: {
      entry: "src/test/particle-page.ts",
      formats: ["iife"],
      name: "quilloParticlePage",
      fileName: () => "particles.js",
    },
    outDir: "../build/particles",
    emptyOutDir: true,
  },
});
