#!/usr/bin/env node
// @ts-check
// Starts the local account backend and prints where it listens:
//   node backend/local/main.mjs [--port N] [--data FOLDER] [--allow-origin ORIGIN]...
//                               [--test-hooks] [--fixed-code DIGITS] [--exit-with-input]
// Ends on SIGINT or SIGTERM (and, with --exit-with-input, when its standard input closes).
import { DEFAULT_PORT, LocalBackend } from "./backend.mjs";
import { defaultDataFolder } from "./folder.mjs";

const usage =
  "usage: main.mjs [--port N] [--data FOLDER] [--allow-origin ORIGIN]... [--test-hooks] [--fixed-code DIGITS] [--exit-with-input]";

function parse(argv) {
  const options = {
    port: DEFAULT_PORT,
    folder: defaultDataFolder(),
    origins: /** @type {string[]} */ ([]),
    testHooks: false,
    fixedCode: /** @type {string | null} */ (null),
    exitWithInput: false,
  };
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    const value = () => {
      if (i + 1 >= argv.length) throw new Error(`${arg} needs a value`);
      return argv[++i];
    };
    if (arg === "--port") {
      const n = Number(value());
      if (!Number.isInteger(n) || n < 0 || n > 65535) throw new Error("--port takes 0 to 65535");
      options.port = n;
    } else if (arg === "--data") options.folder = value();
    else if (arg === "--allow-origin") {
      const origin = value();
      if (!/^(quillo:\/\/localhost|http:\/\/(127\.0\.0\.1|localhost):\d{1,5})$/.test(origin))
        throw new Error(`--allow-origin takes quillo://localhost or http://127.0.0.1:PORT, not ${origin}`);
      options.origins.push(origin);
    } else if (arg === "--test-hooks") options.testHooks = true;
    else if (arg === "--fixed-code") {
      const code = value();
      if (!/^\d{6}$/.test(code)) throw new Error("--fixed-code takes six digits");
      options.fixedCode = code;
    } else if (arg === "--exit-with-input") options.exitWithInput = true;
    else throw new Error(`unknown option ${arg}`);
  }
  return options;
}

let options;
try {
  options = parse(process.argv.slice(2));
} catch (err) {
  process.stderr.write(`local account backend: ${/** @type {Error} */ (err).message}\n${usage}\n`);
  process.exit(2);
}

// An output nobody reads any more (a closed terminal or pipe) must not end the backend.
process.stdout.on("error", () => {});

let backend;
try {
  backend = await new LocalBackend(options).start();
} catch (err) {
  const e = /** @type {NodeJS.ErrnoException} */ (err);
  const why =
    e.code === "EADDRINUSE"
      ? `port ${options.port} on 127.0.0.1 is already taken (is another Quillo backend running?)`
      : e.message;
  process.stderr.write(`local account backend: cannot start: ${why}\n`);
  process.exit(1);
}
process.stdout.write(`local account backend: ${backend.url} (records in ${options.folder})\n`);

// However it ends, its PostgreSQL ends with it: a signal or an error stops it here, and a kill -9
// closes the pipe its keeper watches (cluster.mjs).
let ending = false;
const end = async (code = 0) => {
  if (ending) return;
  ending = true;
  await backend.stop().catch(() => {});
  process.exit(code);
};
process.on("SIGINT", () => end());
process.on("SIGTERM", () => end());
process.on("SIGHUP", () => end());
process.on("uncaughtException", (err) => {
  process.stderr.write(`local account backend: ${err.message}\n`);
  end(1);
});
if (options.exitWithInput) {
  process.stdin.on("end", () => end());
  process.stdin.resume();
}
