// Helpers of the front end's end-to-end tests: the headless core, Debian's Chromium, and a
// static server for review pages. Everything listens on 127.0.0.1 only.
import { spawn } from "node:child_process";
import { chmodSync, createReadStream, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { createServer as createTcpServer } from "node:net";
import { tmpdir } from "node:os";
import { extname, join, normalize, resolve } from "node:path";
import { chromium } from "playwright-core";

export const CHROMIUM = process.env.QUILLO_CHROMIUM ?? "/usr/bin/chromium";
const CHROMIUM_ARGS = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

/** The line the core prints when its bridge listens: its address and token. */
export const BRIDGE_LINE = /bridge: (http:\/\/127\.0\.0\.1:\d+\/) token=([0-9a-f]{32})/;

/**
 * Starts a helper program (a fake peer) that prints a line matching `pattern` once it serves;
 * resolves with { match, stop }. stop() ends it with `signal` and waits for it.
 */
export async function startPrinting(bin, args, pattern, signal = "SIGTERM") {
  // stdin stays open: fake_jira ends when its stdin closes, as when its parent is gone.
  const child = spawn(bin, args, { stdio: ["pipe", "pipe", "inherit"] });
  const exited = new Promise((r) => child.once("exit", r));
  const match = await new Promise((resolvePromise, reject) => {
    let out = "";
    child.stdout.on("data", (d) => {
      out += d;
      const m = pattern.exec(out);
      if (m) resolvePromise(m);
    });
    child.once("exit", (code) => reject(new Error(`${bin} exited with ${code}`)));
  });
  // Safe to call again, or after the program ended on its own: the wait is on one promise
  // made at the start, never on an exit event that has already fired.
  const stop = async () => {
    if (child.exitCode === null && child.signalCode === null) child.kill(signal);
    await exited;
  };
  return { match, stop };
}

/** A temporary folder removed by the returned cleanup. */
export function tempFolder(prefix) {
  const path = mkdtempSync(join(tmpdir(), prefix));
  return { path, remove: () => rmSync(path, { recursive: true, force: true }) };
}

/** A TCP port on 127.0.0.1 that was free a moment ago. */
export async function freePort() {
  const server = createTcpServer();
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  const { port } = server.address();
  await new Promise((r) => server.close(r));
  return port;
}

/**
 * A stand-in for the desktop's URL opener in `folder`: an `xdg-open` that opens nothing and
 * records each start's arguments. Put `path` first on PATH of a core, or a test run would open the
 * machine's browser. `opened()` gives each start's argument list, oldest first.
 */
export function recordingOpener(folder) {
  const path = join(folder, "opener");
  const log = join(folder, "opened-urls.txt");
  mkdirSync(path, { recursive: true });
  const script = join(path, "xdg-open");
  writeFileSync(
    script,
    // The line is made in a file of its own and appended in one write: openers started side by
    // side never mix their lines.
    `#!/bin/sh\nline='${log}'.$$\n{ printf '%s' "$#"; for a in "$@"; do printf '\\t%s' "$a"; done; printf '\\n'; } > "$line"\n` +
      `cat "$line" >> '${log}'\nrm -f "$line"\n`,
  );
  chmodSync(script, 0o700);
  const opened = () =>
    existsSync(log)
      ? readFileSync(log, "utf8")
          .split("\n")
          .filter(Boolean)
          .map((line) => line.split("\t").slice(1))
      : [];
  return { path, opened };
}

/**
 * Starts `quillo --headless` with HOME and XDG folders in a fresh temporary folder and waits
 * for its bridge line; `apiPort` moves its local API off the default port. Its URL opener is
 * a recording stand-in. Resolves with { url, token, stop, output, openedUrls }.
 */
export async function startCore({ bin = process.env.QUILLO_BIN, timeoutMs = 20000, apiPort, env: extraEnv = {} } = {}) {
  if (!bin || !existsSync(bin)) throw new Error(`the core is not built: ${bin}`);
  const home = tempFolder("quillo-e2e-home-");
  const opener = recordingOpener(home.path);
  const env = {
    ...process.env,
    PATH: `${opener.path}:${process.env.PATH ?? "/usr/bin:/bin"}`,
    HOME: home.path,
    XDG_DATA_HOME: join(home.path, "data"),
    XDG_CONFIG_HOME: join(home.path, "config"),
    XDG_CACHE_HOME: join(home.path, "cache"),
    XDG_STATE_HOME: join(home.path, "state"),
    XDG_RUNTIME_DIR: home.path,
    ...extraEnv,
  };
  // The local API's default port may be taken by another run on this machine.
  if (apiPort !== undefined) env.QUILLO_API_PORT = String(apiPort);
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const child = spawn(bin, ["--headless"], { env, stdio: ["ignore", "pipe", "pipe"] });
  const exited = new Promise((r) => child.once("exit", r));
  let output = "";
  let printed = "";
  child.stderr.on("data", (d) => (output += d));
  child.stdout.on("data", (d) => (printed += d));
  const stop = async () => {
    if (child.exitCode === null && child.signalCode === null) {
      child.kill("SIGTERM");
      const killer = setTimeout(() => child.kill("SIGKILL"), 5000);
      await exited;
      clearTimeout(killer);
    }
    home.remove();
  };
  try {
    const line = await new Promise((resolvePromise, reject) => {
      let buffer = "";
      const timer = setTimeout(() => reject(new Error(`no bridge line within ${timeoutMs} ms; output:\n${buffer}${output}`)), timeoutMs);
      child.stdout.on("data", (d) => {
        buffer += d;
        const match = BRIDGE_LINE.exec(buffer);
        if (match) {
          clearTimeout(timer);
          resolvePromise(match);
        }
      });
      child.once("exit", (code) => {
        clearTimeout(timer);
        reject(new Error(`the core exited with ${code} before its bridge line:\n${buffer}${output}`));
      });
    });
    // stdout stays readable: a program that restarts itself prints its new bridge line there.
    return {
      url: line[1],
      token: line[2],
      pid: child.pid,
      dataHome: env.XDG_DATA_HOME,
      stop,
      output: () => output,
      printed: () => printed,
      openedUrls: opener.opened,
    };
  } catch (err) {
    await stop();
    throw err;
  }
}

/** Debian's Chromium with a fresh profile folder; close() removes it. */
export async function launchBrowser() {
  if (!existsSync(CHROMIUM)) throw new Error(`no browser at ${CHROMIUM}`);
  const profile = tempFolder("quillo-e2e-chromium-");
  const context = await chromium.launchPersistentContext(profile.path, {
    executablePath: CHROMIUM,
    headless: true,
    args: CHROMIUM_ARGS,
    viewport: { width: 1100, height: 720 },
  });
  return {
    context,
    close: async () => {
      await context.close();
      profile.remove();
    },
  };
}

/** Debian's Chromium without a profile folder: each browser.newContext() starts with an empty cache. */
export async function launchChromium() {
  if (!existsSync(CHROMIUM)) throw new Error(`no browser at ${CHROMIUM}`);
  return chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_ARGS });
}

const TYPES = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".woff2": "font/woff2", ".svg": "image/svg+xml", ".json": "application/json" };

/** Serves one folder on 127.0.0.1 at any free port. */
export async function serveFolder(folder) {
  const root = resolve(folder);
  const server = createServer((req, res) => {
    const path = normalize(join(root, decodeURIComponent(new URL(req.url, "http://x").pathname)));
    if (!path.startsWith(root) || !existsSync(path) || !statSync(path).isFile()) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { "Content-Type": TYPES[extname(path)] ?? "application/octet-stream" });
    createReadStream(path).pipe(res);
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  const { port } = server.address();
  return { url: `http://127.0.0.1:${port}/`, close: () => new Promise((r) => server.close(r)) };
}
