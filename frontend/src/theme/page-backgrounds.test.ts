import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { PALETTES } from "./palettes";

// The desktop program paints its windows in the page's background before the page has loaded;
// it reads these colours from the configuration file, which must follow the themes.
describe("first-frame colours of the desktop program", () => {
  it("are each palette's page background in light and dark", () => {
    const file = join(__dirname, "..", "..", "..", "config", "page-backgrounds.json");
    const stored = JSON.parse(readFileSync(file, "utf8")) as Record<string, unknown>;
    const fromThemes = Object.fromEntries(
      PALETTES.map((p) => [
        p.key,
        {
          light: String(p.schemes.light.background?.body).toLowerCase(),
          dark: String(p.schemes.dark.background?.body).toLowerCase(),
        },
      ]),
    );
    expect(stored).toEqual(fromThemes);
  });
});
