// Builds a benchmark's own page with the front end's Vite, its packages resolved from the front
// end's node_modules, as the front end's modules resolve them.
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

export const frontend = join(dirname(fileURLToPath(import.meta.url)), "..", "frontend");
const requireFrontend = createRequire(join(frontend, "package.json"));

/** Builds `html` (in `root`) into `outDir`; `packages` are the bare imports the page shares with the front end. */
export async function buildBenchPage({ root, html, outDir, packages, define = {} }) {
  const { build } = await import(requireFrontend.resolve("vite"));
  const react = (await import(requireFrontend.resolve("@vitejs/plugin-react"))).default;
  const modules = join(frontend, "node_modules");
  const names = packages.map((p) => p.replace(/[/]/g, "\\/")).join("|");
  await build({
    configFile: false,
    logLevel: "warn",
    root,
    base: "./",
    plugins: [react()],
    define: { __QUILLO_DEBUG_ID__: '"bench"', ...define },
    resolve: {
      alias: [
        {
          find: new RegExp(`^(${names})(/.*)?$`),
          replacement: `${modules}/$1$2`,
        },
      ],
    },
    build: {
      outDir,
      emptyOutDir: true,
      // A bench page may bundle a large library (the spreadsheet writer) on purpose.
      chunkSizeWarningLimit: 4096,
      rollupOptions: { input: join(root, html) },
    },
  });
}
