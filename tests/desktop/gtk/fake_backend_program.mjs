// The front end's fake account backend as a program of its own, for the GTK program tests: the
// pages of the program (origin quillo://localhost) reach it across origins, so a front door on
// loopback answers their preflights and adds the CORS headers a hosted backend sends. Prints
// "fake-backend: http://127.0.0.1:PORT" once it listens; GET /_fake/state answers the accounts,
// tables and stored connections for the test to check. Ends on SIGTERM or when its input closes.
//   node fake_backend_program.mjs FRONTEND_FOLDER
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer, request as forward } from "node:http";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { pathToFileURL } from "node:url";

const frontend = process.argv[2];
const ts = createRequire(join(frontend, "package.json"))("typescript");
const source = readFileSync(join(frontend, "src", "test", "fake-backend.ts"), "utf8");
const { outputText } = ts.transpileModule(source, {
  compilerOptions: { module: ts.ModuleKind.ESNext, target: ts.ScriptTarget.ES2022 },
});
const folder = mkdtempSync(join(tmpdir(), "quillo-fake-backend-"));
const file = join(folder, "fake-backend.mjs");
writeFileSync(file, outputText);
const { FakeBackend } = await import(pathToFileURL(file).href);
rmSync(folder, { recursive: true, force: true });

const backend = await new FakeBackend().start();
const inner = new URL(backend.url);

const cors = {
  "access-control-allow-origin": "*",
  "access-control-allow-headers": "*",
  "access-control-allow-methods": "GET, POST, PUT, PATCH, DELETE, OPTIONS",
  "access-control-expose-headers": "content-range, content-profile",
};

const state = () => ({
  otp: backend.otp,
  accounts: backend.accounts.map((a) => ({ id: a.id, email: a.email, confirmed: a.confirmed })),
  tables: Object.fromEntries(backend.tables),
  vault: Object.fromEntries(backend.vault),
  requests: backend.requests.map((r) => ({ method: r.method, path: r.path })),
});

const door = createServer((req, res) => {
  if (req.method === "OPTIONS") {
    res.writeHead(204, cors).end();
    return;
  }
  if (req.method === "GET" && req.url === "/_fake/state") {
    res.writeHead(200, { "content-type": "application/json" }).end(JSON.stringify(state()));
    return;
  }
  const headers = { ...req.headers, host: inner.host };
  delete headers.origin;
  const out = forward({ host: inner.hostname, port: inner.port, path: req.url, method: req.method, headers }, (answer) => {
    res.writeHead(answer.statusCode ?? 502, { ...answer.headers, ...cors });
    answer.pipe(res);
  });
  out.on("error", () => res.writeHead(502, cors).end());
  req.pipe(out);
});
door.listen(0, "127.0.0.1", () => {
  process.stdout.write(`fake-backend: http://127.0.0.1:${door.address().port}\n`);
});

const end = async () => {
  door.close();
  await backend.stop();
  process.exit(0);
};
process.on("SIGTERM", end);
process.stdin.on("end", end);
process.stdin.resume();
