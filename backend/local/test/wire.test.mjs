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

/**
 * The backend as the cases reach it: its address, its accounts, its code, and a clock of its own
 * that a case moves on (`setNow` hands the backend that clock).
 */
function underTest(b, setNow) {
  let shift = 0;
  setNow(() => Date.now() + shift);
  return {
    url: b.url,
    addUser: (email, password) => b.addUser(email, password),
    get otp() {
      return b.otp;
    },
    set otp(code) {
      b.otp = code;
    },
    pass: (seconds) => void (shift += seconds * 1000),
  };
}

describe("the wire cases", async () => {
  const FakeBackend = await loadFake();
  /** One backend for every case; each case starts from no account and no row. */
  let local;
  let backend;
  let now = Date.now;
  before(async () => {
    local = await localBackend({ now: () => now() });
    backend = underTest(local, (clock) => void (now = clock));
  });
  for (const wireCase of WIRE_CASES) {
    it(`local backend: ${wireCase.name}`, async () => {
      await local.sql("truncate auth.users, vault.secrets cascade");
      await runWireCase(backend, wireCase);
    });
    it(`in-process fake: ${wireCase.name}`, async () => {
      const fake = await new FakeBackend().start();
      try {
        await runWireCase(
          underTest(fake, (clock) => void (fake.now = clock)),
          wireCase,
        );
      } finally {
        await fake.stop();
      }
    });
  }
});
