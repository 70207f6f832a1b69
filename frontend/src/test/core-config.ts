// The core's configuration files (the checkout's config/ folder) that front-end tests check the
// front end against. Outside a checkout (the front end's folder copied elsewhere) they are found
// through QUILLO_CONFIG_DIR; without either, the tests that need them are skipped with the reason.
import { existsSync } from "node:fs";
import { join, resolve } from "node:path";

const folder = process.env.QUILLO_CONFIG_DIR ?? resolve(__dirname, "..", "..", "..", "config");

/** The path of a file of the core's config/ folder, or null when that folder is not there. */
export function coreConfigFile(name: string): string | null {
  const file = join(folder, name);
  return existsSync(file) ? file : null;
}

/** Why a test of the core's config file `name` does not run here. */
export const noCoreConfig = (name: string) =>
  `no ${name} at ${folder}: outside a checkout, set QUILLO_CONFIG_DIR to the core's config/ folder`;
