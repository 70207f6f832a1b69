// Runs one desktop probe in a fresh home on the display and answers the JSON line it printed.
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

/** Starts `bin` with `args` and `env` over a fresh home; killed after `timeoutMs`. */
export function runProbe(bin, { args = [], env: extra = {}, timeoutMs = 60000 } = {}) {
  const home = mkdtempSync(join(tmpdir(), "quillo-gtk-bench-"));
  const env = {
    ...process.env,
    HOME: home,
    XDG_CONFIG_HOME: join(home, ".config"),
    XDG_DATA_HOME: join(home, ".local/share"),
    XDG_CACHE_HOME: join(home, ".cache"),
    SENTRY_DSN: "",
    GDK_BACKEND: "x11",
    ...extra,
  };
  return new Promise((done, fail) => {
    const child = spawn(bin, args, { env, stdio: ["ignore", "pipe", "pipe"] });
    let out = "";
    let err = "";
    const timer = setTimeout(() => child.kill("SIGKILL"), timeoutMs);
    child.stdout.on("data", (d) => (out += d));
    child.stderr.on("data", (d) => (err += d));
    child.on("exit", (code) => {
      clearTimeout(timer);
      // WebKit's helper processes may still be writing there for a moment.
      try {
        rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
      } catch {}
      const line = out.split("\n").find((l) => l.startsWith("{"));
      if (code !== 0 || !line) return fail(new Error(`${bin} ended with ${code}:\n${out}${err}`));
      done(JSON.parse(line));
    });
  });
}

export const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
