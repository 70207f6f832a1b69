// Run as root, the server runs as the postgres user, who may not reach the checkout at all (a
// clone in a folder of mode 0700, as a fresh temporary folder is): it must still start.
import assert from "node:assert/strict";
import { copyFileSync, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, describe, it } from "node:test";
import { fileURLToPath } from "node:url";
import { freshFolder } from "./helpers.mjs";

const root = typeof process.getuid === "function" && process.getuid() === 0;
const here = fileURLToPath(new URL("..", import.meta.url));

describe("a checkout the server's user cannot reach", () => {
  it(
    "still starts and stops the server",
    { skip: !root && "the server runs as another user only for root" },
    async () => {
      const hidden = mkdtempSync(join(tmpdir(), "quillo-hidden-checkout-"));
      after(() => rmSync(hidden, { recursive: true, force: true }));
      const copy = join(hidden, "local");
      mkdirSync(copy);
      for (const file of ["cluster.mjs", "keeper.sh"]) copyFileSync(join(here, file), join(copy, file));
      const { Cluster } = await import(join(copy, "cluster.mjs"));
      const folder = join(freshFolder(), "data");
      mkdirSync(folder, { mode: 0o700 });
      const cluster = new Cluster(folder, { fsync: false });
      await cluster.start();
      await cluster.stop();
      assert.equal(cluster.exited, true);
    },
  );
});
