// @ts-check
// The local account backend's data folder (0700, this user's): the cluster (pg/, cluster.mjs),
// the server's log, and keys.json (0600): the random key that signs the access tokens and keys
// the digests of refresh tokens and codes, made on the first start. A store.json of the earlier
// backend that kept everything in one file is imported once (import.mjs).
import { randomBytes } from "node:crypto";
import {
  closeSync,
  existsSync,
  fsyncSync,
  lstatSync,
  mkdirSync,
  openSync,
  readdirSync,
  readFileSync,
  renameSync,
  rmSync,
  writeSync,
  chmodSync,
} from "node:fs";
import { homedir } from "node:os";
import { dirname, join } from "node:path";

/** @typedef {{ signing: string, vault?: string }} Keys */

const KEYS_FILE = "keys.json";

/** The folder of the local backend's records: `$XDG_DATA_HOME/quillo-local-backend`, else under ~/.local/share. */
export function defaultDataFolder() {
  const base = process.env.XDG_DATA_HOME || join(homedir(), ".local", "share");
  return join(base, "quillo-local-backend");
}

/** Writes `text` to `path` whole or not at all (temporary file, flush, rename, flush of the folder). */
export function writeAtomically(folder, name, text) {
  const path = join(folder, name);
  const temporary = join(folder, `.${name}.${process.pid}.tmp`);
  const fd = openSync(temporary, "w", 0o600);
  try {
    const bytes = Buffer.from(text, "utf8");
    let written = 0;
    while (written < bytes.length) written += writeSync(fd, bytes, written, bytes.length - written);
    fsyncSync(fd);
  } catch (err) {
    closeSync(fd);
    rmSync(temporary, { force: true });
    throw err;
  }
  closeSync(fd);
  renameSync(temporary, path);
  const dir = openSync(folder, "r");
  try {
    fsyncSync(dir);
  } finally {
    closeSync(dir);
  }
}

/** Makes the folder (0700) or checks that it is a folder of this user's, not a link. */
export function ownFolder(folder) {
  // The folders above it as any program makes them; the folder itself 0700.
  mkdirSync(dirname(folder), { recursive: true });
  if (!existsSync(folder)) mkdirSync(folder, { mode: 0o700 });
  const info = lstatSync(folder);
  if (!info.isDirectory()) throw new Error(`${folder} is not a folder`);
  // As root the folder is handed to the cluster's user (cluster.mjs).
  if (typeof process.getuid === "function" && process.getuid() !== 0 && info.uid !== process.getuid())
    throw new Error(`${folder} belongs to another user`);
  if ((info.mode & 0o077) !== 0) chmodSync(folder, 0o700);
}

/** @param {string} folder @param {string} name */
export function readJson(folder, name) {
  const path = join(folder, name);
  if (!existsSync(path)) return null;
  return JSON.parse(readFileSync(path, "utf8"));
}

/** Removes what a killed write left: temporary files (".NAME.PID.tmp") of this folder. */
export function removeStaleTemporaries(folder) {
  for (const name of readdirSync(folder))
    if (/^\..+\.\d+\.tmp$/.test(name)) rmSync(join(folder, name), { force: true, recursive: true });
}

/** The folder's keys, made on the first start. @returns {Keys} */
export function folderKeys(folder) {
  /** @type {Keys | null} */
  let keys = readJson(folder, KEYS_FILE);
  if (!keys || typeof keys.signing !== "string") {
    keys = { signing: randomBytes(32).toString("base64") };
    writeAtomically(folder, KEYS_FILE, JSON.stringify(keys));
  }
  return keys;
}
