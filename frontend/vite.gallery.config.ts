// A review page (not shipped with the program): one swatch block per palette, light and dark.
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";

export default defineConfig({
  base: "./",
  plugins: [react()],
  define: { __QUILLO_DEBUG_ID__: '"gallery"' },
  build: {
    outDir: "dist-gallery",
    emptyOutDir: true,
    rollupOptions: { input: { gallery: "gallery.html" } },
  },
});
