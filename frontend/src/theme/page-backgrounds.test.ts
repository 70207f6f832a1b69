import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { coreConfigFile, noCoreConfig } from "../test/core-config";
import { PALETTES } from "./palettes";

const FILE = coreConfigFile("page-backgrounds.json");
const TITLE = "first-frame colours of the desktop program";

// The desktop program paints its windows in the page's background before the page has loaded;
// it reads these colours from the configuration file, which must follow the themes.
describe.skipIf(!FILE)(FILE ? TITLE : `${TITLE} (${noCoreConfig("page-backgrounds.json")})`, () => {
  it("are each palette's page background in light and dark", () => {
    const stored = JSON.parse(readFileSync(FILE!, "utf8")) as Record<string, unknown>;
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
