// The wire cases shared with the front end's in-process fake, against the local backend on its
// PostgreSQL and against the fake, so that neither can drift from the other.
import { readFileSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import { before, describe, it } from "node:test";
import { fileURLToPath, pathToFileURL } from "node:url";
import { WIRE_CASES, runWireCase } from "../wire-cases.mjs";
import { freshFolder, localBackend } from "./helpers.mjs";

const frontend = join(dirname(fileURLToPath(import.meta.url)), "..", "..", "..", "frontend");

/** The front end's fake, compiled from its TypeScript for this process. */
async function loadFake() {
  const ts = createRequire(join(frontend, "package.json"))("typescript");
  const source = readFileSync(join(frontend, "src", "test", "fake-backend.ts"), "utf8");
  const { outputText } = ts.transpileModule(source, {
    compilerOptions: { module: ts.ModuleKind.ESNext, target: ts.ScriptTarget.ES2022 },
  });
  const file = join(freshFolder(), "fake-backend.mjs");
  writeFileSync(file, outputText);
  return (await import(pathToFileURL(file).href)).FakeBackend;
}

describe("the wire cases", async () => {
  const FakeBackend = await loadFake();
  /** One backend for every case; each case starts from no account and no row. */
  let backend;
  before(async () => {
    backend = await localBackend();
  });
  for (const wireCase of WIRE_CASES) {
    it(`local backend: ${wireCase.name}`, async () => {
      await backend.sql("truncate auth.users, vault.secrets cascade");
      await runWireCase(backend, wireCase);
    });
    it(`in-process fake: ${wireCase.name}`, async () => {
      const fake = await new FakeBackend().start();
      try {
        await runWireCase(fake, wireCase);
      } finally {
        await fake.stop();
      }
    });
  }
});
