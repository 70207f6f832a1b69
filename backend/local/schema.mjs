// @ts-check
// What the local backend's database holds, in order: the platform's stand-in
// (backend/supabase/platform.sql: roles, auth, vault, the publication, as on the platform), the
// backend's own records (accounts.sql), then the account schema a team deploys
// (backend/supabase/migrations/*.sql, in path order, as the role postgres). Each file applied is
// recorded in local_backend.applied, so a migration added later applies at the next start.
import { readdirSync, readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
export const DEFAULT_MIGRATIONS = join(here, "..", "supabase", "migrations");
const PLATFORM = join(here, "..", "supabase", "platform.sql");
const ACCOUNTS = join(here, "accounts.sql");

/**
 * Applies what is not applied yet, each file in a transaction of its own with its record.
 * @param {import("pg").Pool} pool a pool of the cluster's superuser
 * @param {string} migrations the folder of migrations
 * @returns {Promise<string[]>} the names applied now
 */
export async function applySchema(pool, migrations = DEFAULT_MIGRATIONS) {
  await pool.query(`
    create schema if not exists local_backend;
    revoke all on schema local_backend from public;
    create table if not exists local_backend.applied (
      name text primary key,
      applied_at timestamptz not null default now()
    )`);
  const files = [
    { name: "platform/platform.sql", path: PLATFORM, role: null },
    { name: "local/accounts.sql", path: ACCOUNTS, role: null },
    ...readdirSync(migrations)
      .filter((f) => f.endsWith(".sql"))
      .sort()
      .map((f) => ({ name: `migrations/${f}`, path: join(migrations, f), role: "postgres" })),
  ];
  const done = new Set((await pool.query("select name from local_backend.applied")).rows.map((r) => r.name));
  const applied = [];
  for (const file of files) {
    if (done.has(file.name)) continue;
    const client = await pool.connect();
    try {
      await client.query("begin");
      await client.query("insert into local_backend.applied (name) values ($1)", [file.name]);
      if (file.role) await client.query(`set local role ${file.role}`);
      await client.query(readFileSync(file.path, "utf8"));
      await client.query("commit");
      applied.push(file.name);
    } catch (err) {
      await client.query("rollback").catch(() => {});
      const e = /** @type {Error & { position?: string }} */ (err);
      throw new Error(`${file.name} cannot be applied: ${e.message}`);
    } finally {
      client.release();
    }
  }
  return applied;
}
