// @ts-check
// The REST and procedure routes' SQL: what the client library's queries (filters, `select`,
// `order`, `limit`, upserts with `on_conflict`, the `Prefer` forms) mean, as parameterised
// statements over the tables and procedures the database's catalog has. Table, column and
// procedure names are looked up in the catalog read at start and written as quoted identifiers;
// every value is a parameter. Whose rows a statement reads or changes is not decided here: each
// runs as the `authenticated` role with the caller's claims, so the migrations' policies decide.

/**
 * @typedef {{ columns: Map<string, string>, key: string[] }} Table
 * @typedef {{ args: { name: string, type: string }[], returnsVoid: boolean, returnsSet: boolean }} Procedure
 * @typedef {{ tables: Map<string, Table>, procedures: Map<string, Procedure> }} Catalog
 * @typedef {{ sql: string, params: unknown[] }} Statement
 * @typedef {[number, unknown]} Answer
 */

export const pgError = (code, message, details = null, hint = null) => ({ code, message, details, hint });

/** A request the routes refuse before any statement runs; `answer` is what the client gets. */
export class Refusal extends Error {
  /** @param {number} status @param {unknown} body */
  constructor(status, body) {
    super("refused");
    this.answer = /** @type {Answer} */ ([status, body]);
  }
}
const refuse = (status, code, message, details = null) => {
  throw new Refusal(status, pgError(code, message, details));
};

/** An identifier as SQL writes it: double-quoted, inner quotes doubled. */
export const ident = (name) => `"${String(name).replaceAll('"', '""')}"`;

/** The tables, views and procedures of the `public` schema, as the client may name them. */
export async function readCatalog(client) {
  const columns = await client.query(`
    select c.relname as table, a.attname as column, format_type(a.atttypid, a.atttypmod) as type
      from pg_catalog.pg_class c
      join pg_catalog.pg_namespace n on n.oid = c.relnamespace
      join pg_catalog.pg_attribute a on a.attrelid = c.oid
     where n.nspname = 'public' and c.relkind in ('r', 'p', 'v', 'm', 'f')
       and a.attnum > 0 and not a.attisdropped
     order by c.relname, a.attnum`);
  const keys = await client.query(`
    select c.relname as table, array_agg(a.attname::text order by k.n) as key
      from pg_catalog.pg_index i
      join pg_catalog.pg_class c on c.oid = i.indrelid
      join pg_catalog.pg_namespace n on n.oid = c.relnamespace
      cross join lateral unnest(i.indkey) with ordinality as k (attnum, n)
      join pg_catalog.pg_attribute a on a.attrelid = c.oid and a.attnum = k.attnum
     where n.nspname = 'public' and i.indisprimary
     group by c.relname`);
  const procedures = await client.query(`
    select p.proname as name, coalesce(p.proargnames, '{}') as arg_names,
           array(select format_type(t, null) from unnest(p.proargtypes) t) as arg_types,
           p.prorettype = 'pg_catalog.void'::regtype as returns_void, p.proretset as returns_set
      from pg_catalog.pg_proc p
      join pg_catalog.pg_namespace n on n.oid = p.pronamespace
     where n.nspname = 'public' and p.prokind = 'f'`);
  /** @type {Map<string, Table>} */
  const tables = new Map();
  for (const row of columns.rows) {
    if (!tables.has(row.table)) tables.set(row.table, { columns: new Map(), key: [] });
    /** @type {Table} */ (tables.get(row.table)).columns.set(row.column, row.type);
  }
  for (const row of keys.rows) {
    const table = tables.get(row.table);
    if (table) table.key = row.key;
  }
  /** @type {Map<string, Procedure>} */
  const byName = new Map();
  for (const row of procedures.rows)
    byName.set(row.name, {
      args: row.arg_types.map((type, i) => ({ name: row.arg_names[i] ?? `$${i + 1}`, type })),
      returnsVoid: row.returns_void,
      returnsSet: row.returns_set,
    });
  return { tables, procedures: byName };
}

/** HTTP statuses of PostgreSQL's error classes, as the hosted REST service sends them. */
export function statusOf(sqlstate, signedIn) {
  const code = String(sqlstate ?? "");
  if (code === "42501") return signedIn ? 403 : 401;
  const exact = { 23503: 409, 23505: 409, 25006: 405, 53400: 500, P0001: 400, 42883: 404, "42P01": 404 }[code];
  if (exact) return exact;
  const byClass = {
    "08": 503,
    "09": 500,
    "0L": 403,
    "0P": 403,
    25: 500,
    28: 403,
    "2D": 500,
    38: 500,
    39: 500,
    "3B": 500,
    40: 500,
    53: 503,
    54: 500,
    55: 500,
    57: 500,
    58: 500,
    F0: 500,
    HV: 500,
    P0: 500,
    XX: 500,
  }[code.slice(0, 2)];
  return byClass ?? 400;
}

/** A PostgreSQL error as the client gets it. @returns {Answer} */
export function errorAnswer(err, signedIn) {
  return [statusOf(err.code, signedIn), pgError(err.code, err.message, err.detail ?? null, err.hint ?? null)];
}

/** @param {Catalog} catalog @param {string} name */
export function tableOf(catalog, name) {
  const table = catalog.tables.get(name);
  if (!table) refuse(404, "42P01", `relation "public.${name}" does not exist`);
  return /** @type {Table} */ (table);
}

function column(table, tableName, name) {
  if (!table.columns.has(name)) refuse(400, "42703", `column ${tableName}.${name} does not exist`);
  return `_t.${ident(name)}`;
}

const RESERVED = new Set(["select", "order", "limit", "offset", "on_conflict", "columns"]);
const OPERATORS = { eq: "=", neq: "<>", gt: ">", gte: ">=", lt: "<", lte: "<=" };

/** The values of an `in.(a,"b,c")` list. */
function listOf(text) {
  if (!text.startsWith("(") || !text.endsWith(")")) refuse(400, "PGRST100", `"in" takes a list in parentheses`);
  const values = [];
  let current = "";
  let quoted = false;
  const inner = text.slice(1, -1);
  for (let i = 0; i < inner.length; i++) {
    const ch = inner[i];
    if (ch === '"') quoted = !quoted;
    else if (ch === "\\" && quoted && i + 1 < inner.length) current += inner[++i];
    else if (ch === "," && !quoted) {
      values.push(current);
      current = "";
    } else current += ch;
  }
  if (inner !== "") values.push(current);
  return values;
}

/** The query's filters as one WHERE clause; their values are appended to `params`. */
function where(table, tableName, search, params) {
  const terms = [];
  for (const [name, expression] of search.entries()) {
    if (RESERVED.has(name)) continue;
    const target = column(table, tableName, name);
    let rest = expression;
    let negated = false;
    if (rest.startsWith("not.")) {
      negated = true;
      rest = rest.slice(4);
    }
    const dot = rest.indexOf(".");
    const op = dot < 0 ? rest : rest.slice(0, dot);
    const value = dot < 0 ? "" : rest.slice(dot + 1);
    let term;
    if (op in OPERATORS) {
      params.push(value);
      term = `${target} ${OPERATORS[op]} $${params.length}`;
    } else if (op === "is") {
      const what = { null: "null", true: "true", false: "false", unknown: "unknown" }[value.toLowerCase()];
      if (!what) refuse(400, "PGRST100", `"is" takes null, true, false or unknown, not ${JSON.stringify(value)}`);
      term = `${target} is ${what}`;
    } else if (op === "in") {
      params.push(listOf(value));
      term = `${target} = any($${params.length})`;
    } else refuse(400, "PGRST100", `the filter "${op}" is not taken here`);
    terms.push(negated ? `not (${term})` : term);
  }
  return terms.length ? ` where ${terms.join(" and ")}` : "";
}

/** The `select` list: "*" or named columns. */
function selection(table, tableName, select) {
  if (select === null || select.trim() === "" || select.trim() === "*") return "_t.*";
  return select
    .split(",")
    .map((c) => c.trim())
    .map((c) => `${column(table, tableName, c)}`)
    .join(", ");
}

function ordering(table, tableName, order) {
  if (!order) return "";
  const parts = order.split(",").map((part) => {
    const [name, ...modifiers] = part.trim().split(".");
    let sql = column(table, tableName, name);
    for (const m of modifiers) {
      const word = { asc: "asc", desc: "desc", nullsfirst: "nulls first", nullslast: "nulls last" }[m];
      if (!word) refuse(400, "PGRST100", `the order "${part}" is not taken here`);
      sql += ` ${word}`;
    }
    return sql;
  });
  return ` order by ${parts.join(", ")}`;
}

function count(name, value, params) {
  if (value === null) return "";
  if (!/^\d{1,9}$/.test(value)) refuse(400, "PGRST100", `${name} takes a whole number, not ${JSON.stringify(value)}`);
  params.push(Number(value));
  return ` ${name} $${params.length}`;
}

/** Wraps a statement that yields rows into one answering their number and their JSON list. */
const aggregate = (inner, projection = "*") =>
  `with _w as (${inner}) select count(*)::int as n, coalesce(json_agg(_r), '[]')::text as body` +
  ` from (select ${projection} from _w) _r`;

/**
 * The statement of a table request. `represent`: whether the client gets the rows back.
 * @param {Catalog} catalog @param {string} name @param {string} method @param {URL} url
 * @param {unknown} body @param {string} prefer
 * @returns {{ statements: Statement[], represent: boolean, grows: boolean }}
 */
export function tableStatements(catalog, name, method, url, body, prefer) {
  const table = tableOf(catalog, name);
  const target = `public.${ident(name)}`;
  const search = url.searchParams;
  const represent = method === "GET" || method === "HEAD" || /\breturn=representation\b/.test(prefer);
  const chosen = selection(table, name, search.get("select"));
  const projection = chosen.replaceAll("_t.", "_w.");
  /** @type {unknown[]} */
  const params = [];
  switch (method) {
    case "GET":
    case "HEAD": {
      const sql =
        `select ${chosen} from ${target} _t${where(table, name, search, params)}` +
        `${ordering(table, name, search.get("order"))}${count("limit", search.get("limit"), params)}` +
        `${count("offset", search.get("offset"), params)}`;
      return { statements: [{ sql: aggregate(sql), params }], represent, grows: false };
    }
    case "POST": {
      const rows = Array.isArray(body) ? body : [body];
      if (rows.length === 0 || !rows.every((r) => r !== null && typeof r === "object" && !Array.isArray(r)))
        refuse(400, "PGRST102", "the body must be a JSON object or a list of them");
      const merge = /\bresolution=merge-duplicates\b/.test(prefer);
      const ignore = /\bresolution=ignore-duplicates\b/.test(prefer);
      const onConflict = search.get("on_conflict");
      const conflict = onConflict ? onConflict.split(",").map((c) => c.trim()) : table.key;
      for (const c of conflict) column(table, name, c);
      const statements = rows.map((row) => {
        const names = Object.keys(/** @type {object} */ (row));
        for (const c of names)
          if (!table.columns.has(c))
            refuse(400, "PGRST204", `Could not find the '${c}' column of '${name}' in the schema cache`);
        const list = names.map(ident).join(", ");
        let sql =
          names.length === 0
            ? `insert into ${target} as _t default values`
            : `insert into ${target} as _t (${list}) select ${list} from json_populate_record(null::${target}, $1::json)`;
        if ((merge || ignore) && conflict.length) {
          const on = `(${conflict.map(ident).join(", ")})`;
          sql +=
            ignore || names.length === 0
              ? ` on conflict ${on} do nothing`
              : ` on conflict ${on} do update set ${names.map((c) => `${ident(c)} = excluded.${ident(c)}`).join(", ")}`;
        }
        if (!represent) return { sql, params: names.length ? [JSON.stringify(row)] : [] };
        return {
          sql: aggregate(`${sql} returning _t.*`, projection),
          params: names.length ? [JSON.stringify(row)] : [],
        };
      });
      return { statements, represent, grows: true };
    }
    case "PATCH": {
      if (body === null || typeof body !== "object" || Array.isArray(body))
        refuse(400, "PGRST102", "the body must be a JSON object");
      const names = Object.keys(/** @type {object} */ (body));
      for (const c of names)
        if (!table.columns.has(c))
          refuse(400, "PGRST204", `Could not find the '${c}' column of '${name}' in the schema cache`);
      params.push(JSON.stringify(body));
      const filter = where(table, name, search, params);
      if (names.length === 0) {
        const sql = `select ${chosen} from ${target} _t${filter}`;
        return {
          statements: [{ sql: represent ? aggregate(sql) : `${sql} limit 0`, params }],
          represent,
          grows: false,
        };
      }
      const sql =
        `update ${target} as _t set ${names.map((c) => `${ident(c)} = _v.${ident(c)}`).join(", ")}` +
        ` from json_populate_record(null::${target}, $1::json) as _v${filter}`;
      return {
        statements: [{ sql: represent ? aggregate(`${sql} returning _t.*`, projection) : sql, params }],
        represent,
        grows: true,
      };
    }
    case "DELETE": {
      const sql = `delete from ${target} as _t${where(table, name, search, params)}`;
      return {
        statements: [{ sql: represent ? aggregate(`${sql} returning _t.*`, projection) : sql, params }],
        represent,
        grows: false,
      };
    }
    default:
      return refuse(405, "PGRST117", `${method} is not taken here`);
  }
}

/** The statement that bounds what one account keeps in a table it has just written. */
export const boundStatement = (name) => ({
  sql: `select count(*)::int as n, coalesce(sum(pg_column_size(_t.*)), 0)::bigint as bytes from public.${ident(name)} _t`,
  params: [],
});

/**
 * The call of a procedure with the body's named arguments.
 * @param {Catalog} catalog @param {string} name @param {unknown} body
 * @returns {{ statement: Statement, returnsVoid: boolean }}
 */
export function procedureStatement(catalog, name, body) {
  const procedure = catalog.procedures.get(name);
  const args = body ?? {};
  if (typeof args !== "object" || Array.isArray(args)) refuse(400, "PGRST102", "the arguments must be a JSON object");
  const given = Object.keys(/** @type {object} */ (args));
  const known = procedure ? new Map(procedure.args.map((a) => [a.name, a.type])) : new Map();
  if (!procedure || given.some((a) => !known.has(a)))
    refuse(404, "PGRST202", `Could not find the function public.${name}(${given.join(", ")}) in the schema cache`);
  const p = /** @type {Procedure} */ (procedure);
  const params = given.map((a) => {
    const v = args[a];
    return v === null || typeof v === "string" ? v : JSON.stringify(v);
  });
  const call = `public.${ident(name)}(${given.map((a, i) => `${ident(a)} => $${i + 1}::${known.get(a)}`).join(", ")})`;
  const sql = p.returnsVoid
    ? `select ${call}`
    : p.returnsSet
      ? `select coalesce(json_agg(_r), '[]')::text as body from ${call} _r`
      : `select to_json(${call})::text as body`;
  return { statement: { sql, params }, returnsVoid: p.returnsVoid };
}
