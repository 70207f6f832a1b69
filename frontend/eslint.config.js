import js from "@eslint/js";
import tseslint from "typescript-eslint";
import reactHooks from "eslint-plugin-react-hooks";
import importX, { createNodeResolver } from "eslint-plugin-import-x";
import globals from "globals";
import { readdirSync } from "node:fs";
import { fileURLToPath } from "node:url";

// The layers of src/, highest first. A folder imports only folders of lower lines; folders on
// one line are peers that may use each other as long as no cycle forms, except the pages, which
// share nothing but the layers below them.
const LAYERS = [
  ["main", "popover", "gallery"],
  ["auth"],
  ["hooks"],
  ["offline", "config"],
  ["api"],
  ["shared"],
  ["theme"],
];
const PAGES = LAYERS[0];

// The main page's folders, below its entry files (main.tsx, main-root.tsx): the shell hosts the
// screens; a screen may embed the parts; screens and parts stand on the main page's components.
const MAIN_SHELL = "shell";
const MAIN_SCREENS = [
  "about",
  "calendar",
  "crash",
  "entry",
  "goals",
  "indicators",
  "reports",
  "settings",
  "setup",
  "timelog",
  "timer",
];
const MAIN_PARTS = ["login", "titlebar", "updates"];
const MAIN_COMPONENTS = "components";

// Test code may reach any layer: it puts the pieces together as the pages do.
const TEST_FILES = ["src/**/*.test.{ts,tsx}", "src/test/**", "src/**/*-world.tsx"];

const SRC = fileURLToPath(new URL("./src", import.meta.url));
const folders = (dir) =>
  readdirSync(dir, { withFileTypes: true })
    .filter((e) => e.isDirectory())
    .map((e) => e.name);

// A new folder must be given its place here, so that no folder escapes the rule.
const placed = new Set([...LAYERS.flat(), "test"]);
const placedInMain = new Set([MAIN_SHELL, ...MAIN_SCREENS, ...MAIN_PARTS, MAIN_COMPONENTS]);
for (const name of folders(SRC)) {
  if (!placed.has(name)) throw new Error(`src/${name} has no layer in eslint.config.js`);
}
for (const name of folders(`${SRC}/main`)) {
  if (!placedInMain.has(name)) throw new Error(`src/main/${name} has no layer in eslint.config.js`);
}

const below = (message) => `${message}: a layer imports only layers below it (docs/architecture.md).`;

const zones = [
  ...LAYERS.flatMap((line, i) =>
    line.map((folder) => ({
      target: `./${folder}`,
      from: [...LAYERS.slice(0, i).flat(), ...(i === 0 ? PAGES.filter((p) => p !== folder) : [])].map((f) => `./${f}`),
      message: below(`${folder}/ is below the folder imported`),
    })),
  ),
  ...LAYERS.flat().map((folder) => ({
    target: `./${folder}`,
    from: "./test",
    message: "test/ is for tests only.",
  })),
  {
    target: `./main/${MAIN_SHELL}`,
    from: ["./main/main.tsx", "./main/main-root.tsx"],
    message: below("The shell is below the main page's entry"),
  },
  ...MAIN_SCREENS.map((screen) => ({
    target: `./main/${screen}`,
    from: "./main",
    except: [`./${screen}`, `./${MAIN_COMPONENTS}`, ...MAIN_PARTS.map((p) => `./${p}`)],
    message: below(`A screen (main/${screen}) imports no other screen, nor the shell`),
  })),
  ...MAIN_PARTS.map((part) => ({
    target: `./main/${part}`,
    from: "./main",
    except: [`./${part}`, `./${MAIN_COMPONENTS}`],
    message: below(`A part (main/${part}) imports no screen, no other part, nor the shell`),
  })),
  {
    target: `./main/${MAIN_COMPONENTS}`,
    from: "./main",
    except: [`./${MAIN_COMPONENTS}`],
    message: below("main/components is below every screen and part"),
  },
];

export default tseslint.config(
  { ignores: ["dist", "dist-gallery", "node_modules"] },
  {
    files: ["**/*.{ts,tsx}"],
    extends: [js.configs.recommended, ...tseslint.configs.recommended],
    languageOptions: {
      ecmaVersion: 2022,
      globals: { ...globals.browser, ...globals.node },
    },
    plugins: { "react-hooks": reactHooks },
    rules: {
      ...reactHooks.configs.recommended.rules,
      "@typescript-eslint/no-unused-vars": ["error", { argsIgnorePattern: "^_", varsIgnorePattern: "^_" }],
    },
  },
  {
    files: ["src/**/*.{ts,tsx}"],
    ignores: TEST_FILES,
    plugins: { "import-x": importX },
    settings: {
      "import-x/extensions": [".ts", ".tsx", ".js"],
      "import-x/parsers": { "@typescript-eslint/parser": [".ts", ".tsx"] },
      "import-x/resolver-next": [createNodeResolver({ extensions: [".ts", ".tsx", ".js", ".json"] })],
    },
    rules: {
      "import-x/no-restricted-paths": ["error", { basePath: SRC, zones }],
      // Lazily loaded modules count: a view that imports its loader is a cycle all the same.
      "import-x/no-cycle": ["error", { allowUnsafeDynamicCyclicDependency: false }],
    },
  },
);
