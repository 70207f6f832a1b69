// @ts-check
// The records of the earlier local backend, which kept everything in one store.json: on the first
// start beside one, its accounts (with their password hashes), sessions and refresh tokens (their
// digests are keyed by the same kept key, so a signed-in person stays signed in), table rows and
// sealed Jira connections move into the database in one transaction, recorded as done; the file is
// then kept as store.json.imported. Rows go in as the cluster's superuser, each with the columns
// the table has; a value the column's type refuses where the column has a default (the earlier
// backend's numeric draft ids) is left to the default. Jira connections are stored through the
// migrations' own procedure, as their account.
import { createDecipheriv } from "node:crypto";
import { existsSync, readFileSync, renameSync } from "node:fs";
import { join } from "node:path";
import { ident } from "./rest.mjs";

const STORE = "store.json";
const DONE = "import/store.json";

/** @param {string} sealed @param {Buffer} key @returns {string | null} */
function unseal(sealed, key) {
  try {
    const bytes = Buffer.from(sealed, "base64");
    const decipher = createDecipheriv("aes-256-gcm", key, bytes.subarray(0, 12));
    decipher.setAuthTag(bytes.subarray(12, 28));
    return Buffer.concat([decipher.update(bytes.subarray(28)), decipher.final()]).toString("utf8");
  } catch {
    return null;
  }
}

const ms = (iso) => {
  const t = Date.parse(iso);
  return Number.isFinite(t) ? t : Date.now();
};

/**
 * Imports `<folder>/store.json` when there is one; answers what was moved (null: nothing to do).
 * @param {import("pg").Pool} pool the superuser's pool
 * @param {string} folder @param {{ vault?: string }} keys the folder's keys
 * @param {import("./rest.mjs").Catalog} catalog
 */
export async function importStore(pool, folder, keys, catalog) {
  const path = join(folder, STORE);
  if (!existsSync(path)) return null;
  const done = await pool.query("select 1 from local_backend.applied where name = $1", [DONE]);
  if (done.rows.length === 0) {
    const state = JSON.parse(readFileSync(path, "utf8"));
    const counts = await moveIn(pool, state, keys, catalog);
    keep(path);
    return counts;
  }
  keep(path);
  return null;
}

function keep(path) {
  let target = `${path}.imported`;
  for (let n = 2; existsSync(target); n++) target = `${path}.imported.${n}`;
  renameSync(path, target);
}

async function moveIn(pool, state, keys, catalog) {
  const counts = { accounts: 0, rows: 0, connections: 0 };
  const c = await pool.connect();
  try {
    await c.query("begin");
    await c.query("insert into local_backend.applied (name) values ($1)", [DONE]);
    const accounts = new Set();
    for (const a of state.accounts ?? []) {
      if (typeof a?.id !== "string" || typeof a.email !== "string") continue;
      await c.query("insert into auth.users (id, email, created_at) values ($1, $2, $3)", [
        a.id,
        a.email,
        new Date(ms(a.created_at)).toISOString(),
      ]);
      await c.query(
        `insert into local_backend.accounts (id, email, password_hash, provider, phone, confirmed_at, created_at)
         values ($1, $2, $3, $4, $5, $6, $7)`,
        [
          a.id,
          a.email,
          a.password_hash ?? null,
          a.provider ?? "email",
          a.phone ?? null,
          a.confirmed ? ms(a.created_at) : null,
          ms(a.created_at),
        ],
      );
      accounts.add(a.id);
      counts.accounts++;
    }
    const sessions = new Set();
    for (const s of state.sessions ?? []) {
      if (!accounts.has(s?.user_id)) continue;
      await c.query("insert into local_backend.sessions (id, user_id, created_at) values ($1, $2, $3)", [
        s.id,
        s.user_id,
        ms(s.created_at),
      ]);
      sessions.add(s.id);
    }
    for (const t of state.refresh_tokens ?? []) {
      if (!sessions.has(t?.session_id)) continue;
      await c.query(
        `insert into local_backend.refresh_tokens (digest, session_id, issued_at, expires_at, rotated_at)
         values ($1, $2, 0, $3, $4) on conflict do nothing`,
        [t.hash, t.session_id, t.expires_at, t.rotated_at ?? null],
      );
    }
    const defaults = await c.query(
      `select table_name as t, column_name as c from information_schema.columns
        where table_schema = 'public' and column_default is not null`,
    );
    const hasDefault = new Set(defaults.rows.map((r) => `${r.t}.${r.c}`));
    for (const [name, rows] of Object.entries(state.tables ?? {})) {
      const table = catalog.tables.get(name);
      if (!table || !Array.isArray(rows)) continue;
      const target = `public.${ident(name)}`;
      for (const row of rows) {
        let names = Object.keys(row ?? {}).filter((k) => table.columns.has(k) && row[k] !== null);
        const insert = (list) =>
          c.query(
            `insert into ${target} (${list.map(ident).join(", ")}) select ${list.map(ident).join(", ")}
               from json_populate_record(null::${target}, $1::json)`,
            [JSON.stringify(Object.fromEntries(list.map((k) => [k, row[k]])))],
          );
        await c.query("savepoint a_row");
        try {
          await insert(names);
        } catch (err) {
          if (!/^22/.test(err.code ?? "")) throw err;
          await c.query("rollback to savepoint a_row");
          names = names.filter((k) => !hasDefault.has(`${name}.${k}`));
          await insert(names);
        }
        counts.rows++;
      }
    }
    const vaultKey = typeof keys.vault === "string" ? Buffer.from(keys.vault, "base64") : null;
    for (const [uid, sealed] of Object.entries(state.vault ?? {})) {
      const token = vaultKey && sealed ? unseal(sealed.token_sealed, vaultKey) : null;
      if (!accounts.has(uid) || token === null) continue;
      await c.query("select set_config('request.jwt.claims', $1, true)", [
        JSON.stringify({ sub: uid, role: "authenticated" }),
      ]);
      await c.query("set local role authenticated");
      await c.query("select public.upsert_jira_credentials($1, $2, $3, $4)", [
        uid,
        sealed.atlassian_url,
        sealed.email,
        token,
      ]);
      await c.query("reset role");
      counts.connections++;
    }
    await c.query("commit");
    return counts;
  } catch (err) {
    await c.query("rollback").catch(() => {});
    throw new Error(`store.json cannot be imported (nothing was changed): ${err.message}`);
  } finally {
    c.release();
  }
}
