// @ts-check
// The local account backend's records on disk: one JSON file of accounts, sessions, rows and
// sealed Jira credentials, and one file of random keys, in a folder of their own (0700, files
// 0600). Every change is written to a temporary file, flushed to the disk and renamed over the
// old one, then the folder is flushed: a crash or a full disk leaves the old file or the new one,
// never half of either. A change that cannot be written is undone in memory as well.
import { createCipheriv, createDecipheriv, randomBytes } from "node:crypto";
import {
  closeSync,
  existsSync,
  fsyncSync,
  lstatSync,
  mkdirSync,
  openSync,
  readFileSync,
  renameSync,
  rmSync,
  writeSync,
  chmodSync,
} from "node:fs";
import { homedir } from "node:os";
import { join } from "node:path";

/** @typedef {Record<string, unknown>} Row */
/**
 * @typedef {{ id: string, email: string, password_hash: string | null, provider: string,
 *   confirmed: boolean, phone: string | null, created_at: string }} Account
 * @typedef {{ id: string, user_id: string, created_at: string }} Session
 * @typedef {{ hash: string, session_id: string, expires_at: number, rotated_at: number | null }} RefreshToken
 * @typedef {{ email: string, type: string, digest: string, expires_at: number }} Code
 * @typedef {{ atlassian_url: string, email: string, token_sealed: string }} SealedCredentials
 * @typedef {{ version: number, accounts: Account[], sessions: Session[], refresh_tokens: RefreshToken[],
 *   codes: Code[], tables: Record<string, Row[]>, vault: Record<string, SealedCredentials>,
 *   next_row_id: number }} State
 * @typedef {{ signing: string, vault: string }} Keys
 */

export const TABLES = [
  "profiles",
  "app_configuration",
  "goals",
  "active_timer",
  "free_days",
  "draft_worklogs",
  "favorite_issues",
];

const STATE_FILE = "store.json";
const KEYS_FILE = "keys.json";

/** The folder of the local backend's records: `$XDG_DATA_HOME/quillo-local-backend`, else under ~/.local/share. */
export function defaultDataFolder() {
  const base = process.env.XDG_DATA_HOME || join(homedir(), ".local", "share");
  return join(base, "quillo-local-backend");
}

/** @returns {State} */
const emptyState = () => ({
  version: 1,
  accounts: [],
  sessions: [],
  refresh_tokens: [],
  codes: [],
  tables: Object.fromEntries(TABLES.map((t) => [t, []])),
  vault: {},
  next_row_id: 1,
});

/** Writes `text` to `path` whole or not at all (temporary file, flush, rename, flush of the folder). */
function writeAtomically(folder, name, text) {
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
function ownFolder(folder) {
  mkdirSync(folder, { recursive: true, mode: 0o700 });
  const info = lstatSync(folder);
  if (!info.isDirectory()) throw new Error(`${folder} is not a folder`);
  if (typeof process.getuid === "function" && info.uid !== process.getuid())
    throw new Error(`${folder} belongs to another user`);
  if ((info.mode & 0o077) !== 0) chmodSync(folder, 0o700);
}

/** @param {string} folder @param {string} name */
function readJson(folder, name) {
  const path = join(folder, name);
  if (!existsSync(path)) return null;
  return JSON.parse(readFileSync(path, "utf8"));
}

export class Store {
  /** @param {string} folder */
  constructor(folder) {
    this.folder = folder;
    ownFolder(folder);
    /** @type {Keys | null} */
    let keys = readJson(folder, KEYS_FILE);
    if (!keys || typeof keys.signing !== "string" || typeof keys.vault !== "string") {
      keys = { signing: randomBytes(32).toString("base64"), vault: randomBytes(32).toString("base64") };
      writeAtomically(folder, KEYS_FILE, JSON.stringify(keys));
    }
    this.signingKey = Buffer.from(keys.signing, "base64");
    this.vaultKey = Buffer.from(keys.vault, "base64");
    const stored = readJson(folder, STATE_FILE);
    /** @type {State} */
    this.state = { ...emptyState(), ...(stored ?? {}) };
    for (const table of TABLES) this.state.tables[table] ??= [];
  }

  /**
   * Runs `change` on the records and writes them; when the write fails, the records are put back
   * as they were and the failure is thrown.
   * @template T
   * @param {(state: State) => T} change
   * @returns {T}
   */
  change(change) {
    const before = structuredClone(this.state);
    try {
      const result = change(this.state);
      this.save();
      return result;
    } catch (err) {
      this.state = before;
      throw err;
    }
  }

  /** Writes the records as they are now. */
  save() {
    writeAtomically(this.folder, STATE_FILE, JSON.stringify(this.state));
  }

  /** A Jira token sealed with the vault key (AES-256-GCM), so the file never holds it in the clear. */
  seal(text) {
    const iv = randomBytes(12);
    const cipher = createCipheriv("aes-256-gcm", this.vaultKey, iv);
    const body = Buffer.concat([cipher.update(text, "utf8"), cipher.final()]);
    return Buffer.concat([iv, cipher.getAuthTag(), body]).toString("base64");
  }

  /** @param {string} sealed @returns {string | null} */
  unseal(sealed) {
    try {
      const bytes = Buffer.from(sealed, "base64");
      const decipher = createDecipheriv("aes-256-gcm", this.vaultKey, bytes.subarray(0, 12));
      decipher.setAuthTag(bytes.subarray(12, 28));
      return Buffer.concat([decipher.update(bytes.subarray(28)), decipher.final()]).toString("utf8");
    } catch {
      return null;
    }
  }
}
