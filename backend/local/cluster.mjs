// @ts-check
// The local backend's PostgreSQL: a cluster of its own in `<data folder>/pg`, made by initdb on
// the first start, run as a child with no TCP port (its one socket is inside that folder), and
// stopped when the backend ends, however it ends. The server is started by a small keeper
// (keeper.sh) whose standard input is a pipe from the backend: when the backend ends, by a signal,
// an error or a kill -9, the pipe closes and the keeper stops the server. A server left running
// by an earlier run whose keeper was killed as well is stopped at the next start.
// PostgreSQL refuses to run as root: a backend started as root runs the cluster as `nobody`. That
// user must pass through every folder above the cluster's; where it cannot (a data folder in
// root's own 0700 home), the cluster lives in a 0700 folder of its own under
// /var/lib/quillo-local-backend/, named after the data folder, so that the same data folder finds
// it again at the next start.
import { execFileSync, spawn } from "node:child_process";
import { createHash } from "node:crypto";
import {
  chownSync,
  closeSync,
  existsSync,
  mkdirSync,
  openSync,
  readdirSync,
  readFileSync,
  renameSync,
  rmSync,
  statSync,
} from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
/** The keeper that runs the server while its standard input stays open (keeper.sh). */
const KEEPER = readFileSync(join(here, "keeper.sh"), "utf8");
/** The superuser initdb makes, as on the platform (the migrations then run as postgres). */
export const SUPERUSER = "supabase_admin";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** Debian's PostgreSQL programs: the newest /usr/lib/postgresql/N/bin with an initdb. */
export function postgresBin() {
  const root = "/usr/lib/postgresql";
  const versions = existsSync(root)
    ? readdirSync(root)
        .filter((v) => /^\d+$/.test(v) && existsSync(join(root, v, "bin", "initdb")))
        .sort((a, b) => Number(b) - Number(a))
    : [];
  if (versions.length === 0)
    throw new Error("PostgreSQL is not installed (scripts/setup installs the Debian package postgresql)");
  return join(root, versions[0], "bin");
}

/** The user the server runs as: this one, or nobody when this is root. */
function serverUser() {
  if (typeof process.getuid !== "function" || process.getuid() !== 0) return null;
  const line = readFileSync("/etc/passwd", "utf8")
    .split("\n")
    .find((l) => l.startsWith("nobody:"));
  if (!line) throw new Error("running as root, and there is no user nobody to run PostgreSQL as");
  const [, , uid, gid] = line.split(":");
  return { uid: Number(uid), gid: Number(gid) };
}

/** Where a root backend keeps the clusters of data folders that nobody cannot reach. */
export const ROOT_CLUSTERS = "/var/lib/quillo-local-backend";

/** Whether `user` may pass through every folder above `folder`. @param {{ uid: number, gid: number }} user */
function reachableBy(user, folder) {
  for (let dir = dirname(folder); ; dir = dirname(dir)) {
    const info = statSync(dir);
    const passes =
      info.uid === user.uid ? info.mode & 0o100 : info.gid === user.gid ? info.mode & 0o010 : info.mode & 0o001;
    if (!passes) return false;
    if (dir === dirname(dir)) return true;
  }
}

/** The folder under ROOT_CLUSTERS for the cluster of the data folder `folder`. */
export function rootClusterFolder(folder) {
  return join(ROOT_CLUSTERS, createHash("sha256").update(resolve(folder)).digest("hex").slice(0, 24));
}

/** The folder that holds the cluster, its log and the half-made one of a killed initdb. */
function clusterHome(folder, user) {
  if (!user || reachableBy(user, folder)) return folder;
  mkdirSync(ROOT_CLUSTERS, { recursive: true, mode: 0o755 });
  const home = rootClusterFolder(folder);
  if (!existsSync(home)) mkdirSync(home, { mode: 0o700 });
  chownSync(home, user.uid, user.gid);
  return home;
}

/** Whether `pid` is a live PostgreSQL server process. */
function isPostgres(pid) {
  try {
    return readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0")[0].endsWith("postgres");
  } catch {
    return false;
  }
}

/** Stops a server an earlier run left in `pgdata` (its keeper killed as well), waiting until it is gone. */
async function stopStale(pgdata) {
  const pidFile = join(pgdata, "postmaster.pid");
  if (!existsSync(pidFile)) return;
  const pid = Number(readFileSync(pidFile, "utf8").split("\n")[0]);
  if (!Number.isInteger(pid) || pid <= 0 || !isPostgres(pid)) return;
  process.kill(pid, "SIGINT");
  for (let waited = 0; isPostgres(pid); waited += 50) {
    if (waited === 10_000) process.kill(pid, "SIGQUIT");
    if (waited === 20_000) process.kill(pid, "SIGKILL");
    await sleep(50);
  }
}

export class Cluster {
  /** @param {string} folder the backend's data folder (already 0700 and this user's) @param {{ fsync?: boolean }} [options] */
  constructor(folder, options = {}) {
    this.folder = folder;
    this.fsync = options.fsync ?? true;
    this.bin = postgresBin();
    this.user = serverUser();
    this.home = clusterHome(folder, this.user);
    this.pgdata = join(this.home, "pg");
    /** @type {import("node:child_process").ChildProcess | null} */
    this.keeper = null;
    this.exited = false;
  }

  /** Where a client connects: the folder holding the server's socket. */
  get socketFolder() {
    return this.pgdata;
  }

  /** Runs as the server's user. @param {string} program @param {string[]} args */
  run(program, args) {
    execFileSync(join(this.bin, program), args, {
      cwd: this.home,
      stdio: ["ignore", "pipe", "pipe"],
      ...(this.user ?? {}),
    });
  }

  /** Makes the cluster on the first start; a half-made one (a killed initdb) is made again. */
  create() {
    if (existsSync(join(this.pgdata, "PG_VERSION"))) return;
    const making = join(this.home, "pg.making");
    rmSync(making, { recursive: true, force: true });
    if (this.user) chownSync(this.home, this.user.uid, this.user.gid);
    try {
      this.run("initdb", [
        "-D",
        making,
        "-U",
        SUPERUSER,
        // The socket inside the 0700 folder is the only way in, so trust is the whole authentication.
        "--auth=trust",
        "-E",
        "UTF8",
        "--locale=C",
        "--no-instructions",
        ...(this.fsync ? [] : ["--no-sync"]),
      ]);
    } catch (err) {
      const e = /** @type {{ stderr?: Buffer }} */ (err);
      throw new Error(
        `initdb failed: ${String(e.stderr ?? err)
          .trim()
          .split("\n")
          .slice(-3)
          .join(" ")}`,
      );
    }
    rmSync(this.pgdata, { recursive: true, force: true });
    renameSync(making, this.pgdata);
  }

  /** Starts the server (making the cluster first if need be); resolves once it takes connections. */
  async start() {
    this.create();
    await stopStale(this.pgdata);
    const log = openSync(join(this.home, "postgres.log"), "a", 0o600);
    if (this.user) chownSync(join(this.home, "postgres.log"), this.user.uid, this.user.gid);
    const settings = {
      listen_addresses: "",
      unix_socket_directories: this.pgdata,
      unix_socket_permissions: "0700",
      timezone: "UTC",
      max_connections: "30",
      wal_level: "logical",
      ...(this.fsync ? {} : { fsync: "off", synchronous_commit: "off", full_page_writes: "off" }),
    };
    const args = ["-D", this.pgdata, ...Object.entries(settings).flatMap(([k, v]) => ["-c", `${k}=${v}`])];
    // The keeper's text is handed to the shell, not its path: a server run as another user (as
    // root does) may not reach the checkout's folder.
    const keeper = spawn("/bin/sh", ["-c", KEEPER, "keeper", join(this.bin, "postgres"), ...args], {
      cwd: this.home,
      detached: true,
      stdio: ["pipe", log, log],
      ...(this.user ?? {}),
    });
    closeSync(log);
    this.keeper = keeper;
    keeper.on("exit", () => (this.exited = true));
    keeper.stdin?.on("error", () => {});
    for (let waited = 0; ; waited += 50) {
      if (this.exited) throw new Error(`PostgreSQL did not start: ${this.logTail()}`);
      if (this.ready()) return;
      if (waited > 60_000) {
        await this.stop();
        throw new Error(`PostgreSQL did not start within a minute: ${this.logTail()}`);
      }
      await sleep(50);
    }
  }

  /** Whether the server says it takes connections (the status line of its pid file). */
  ready() {
    try {
      const lines = readFileSync(join(this.pgdata, "postmaster.pid"), "utf8").split("\n");
      return lines[7]?.trim() === "ready" && existsSync(join(this.pgdata, ".s.PGSQL.5432"));
    } catch {
      return false;
    }
  }

  logTail() {
    try {
      return readFileSync(join(this.home, "postgres.log"), "utf8").trim().split("\n").slice(-5).join(" | ");
    } catch {
      return "no log";
    }
  }

  /** Stops the server (the keeper's input ends) and waits until it is gone. */
  async stop() {
    const keeper = this.keeper;
    if (!keeper || this.exited) return;
    const gone = new Promise((r) => keeper.once("exit", r));
    keeper.stdin?.end();
    const late = setTimeout(() => {
      try {
        process.kill(-(keeper.pid ?? 0), "SIGKILL");
      } catch {}
    }, 30_000);
    await gone;
    clearTimeout(late);
  }
}
