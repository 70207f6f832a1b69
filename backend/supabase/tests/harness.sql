-- The case runner. Each case runs as one actor (an account A to D through the authenticated
-- role and its JWT claims, a session of the authenticated role without an account, anon, the
-- migrations' owner postgres, or the platform's superuser), does its setup statements, then
-- one statement whose single value (or "done" for a statement that answers none, or the SQLSTATE
-- it fails with, as "error 42501") must equal the expected text. Every case is rolled back, so all of them start from the same rows:
-- one row per table, and one stored Jira connection, for each of A and B; none for C and D.
\set ON_ERROR_STOP on

create schema test;
grant usage on schema test to anon, authenticated, postgres;

-- The tables and, per table, the column naming the owner, a row of the account {WHO} with the
-- columns the client writes, and a change of a column that is not the owner.
create table test.tables (name text primary key, owner text, columns text, row_values text, change text);

create table test.cases (
  n serial primary key,
  name text not null,
  actor text not null,
  setup text[] not null default '{}',
  statement text not null,
  expected text not null
);

create function test.account(actor text) returns uuid language sql immutable as $$
  select ('00000000-0000-4000-8000-00000000000' || lower(actor))::uuid
$$;
grant execute on function test.account(text) to anon, authenticated, postgres;

-- A per-table pattern for one table: {T} table, {O} owner column, {COLS} columns,
-- {ROW_X} a row of account X, {CHANGE} the change.
create function test.for_table(pattern text, t test.tables) returns text language sql as $$
  select replace(replace(replace(replace(replace(replace(replace(replace(pattern,
    '{T}', 'public.' || t.name), '{O}', t.owner), '{COLS}', t.columns), '{CHANGE}', t.change),
    '{ROW_A}', replace(t.row_values, '{WHO}', '{A}')), '{ROW_B}', replace(t.row_values, '{WHO}', '{B}')),
    '{ROW_C}', replace(t.row_values, '{WHO}', '{C}')), '{ROW_D}', replace(t.row_values, '{WHO}', '{D}'))
$$;

-- The accounts' ids and the two tokens as literals, in place of {A} ... {D}, {TOKEN_A}, {TOKEN_B}.
create function test.expand(statement text, token_a text, token_b text) returns text language sql as $$
  select replace(replace(replace(replace(replace(replace(statement,
    '{A}', quote_literal(test.account('a')) || '::uuid'), '{B}', quote_literal(test.account('b')) || '::uuid'),
    '{C}', quote_literal(test.account('c')) || '::uuid'), '{D}', quote_literal(test.account('d')) || '::uuid'),
    '{TOKEN_A}', quote_literal(token_a)), '{TOKEN_B}', quote_literal(token_b))
$$;

-- Takes the actor's role and claims until the end of the (sub)transaction.
create function test.become(actor text) returns void language plpgsql as $$
begin
  if actor in ('A', 'B', 'C', 'D') then
    set local role authenticated;
    perform set_config('request.jwt.claims',
      json_build_object('sub', test.account(actor), 'role', 'authenticated')::text, true);
  elsif actor = 'signed out' then
    set local role authenticated;
    perform set_config('request.jwt.claims', '{"role":"authenticated"}', true);
  elsif actor = 'anon' then
    set local role anon;
    perform set_config('request.jwt.claims', '{"role":"anon"}', true);
  elsif actor = 'postgres' then
    set local role postgres;
  elsif actor <> 'platform' then
    raise exception 'no actor %', actor;
  end if;
end
$$;

-- The relations of the given kinds that the current role can read in which some row shows the
-- needle, as "schema.name" joined by ","; a relation it cannot read in full is passed over.
create function test.relations_showing(needle text, kinds "char"[]) returns text language plpgsql as $$
declare
  rel regclass;
  hit boolean;
  found text[] := '{}';
begin
  for rel in
    select c.oid::regclass from pg_class c
     where c.relkind = any (kinds)
       and has_schema_privilege(c.relnamespace, 'USAGE') and has_table_privilege(c.oid, 'SELECT')
     order by c.oid::regclass::text
  loop
    begin
      execute format('select exists (select 1 from %s r where strpos(r::text, $1) > 0)', rel)
        into hit using needle;
      if hit then
        found := found || rel::text;
      end if;
    exception when others then
      null;
    end;
  end loop;
  return array_to_string(found, ',');
end
$$;
grant execute on function test.relations_showing(text, "char"[]) to anon, authenticated, postgres;

-- Lays out the rows every case starts from, runs the cases and answers one line per case and a
-- last line with the counts. The tokens come as arguments so that no table of the test holds
-- them and a search of the cluster's files for them means something.
create function test.run(token_a text, token_b text) returns setof text language plpgsql as $$
declare
  t test.tables;
  c test.cases;
  who text;
  step text;
  got text;
  failed integer := 0;
  total integer := 0;
begin
  insert into auth.users (id, email)
    select test.account(x), x || '@quillo.test' from unnest(array['a', 'b', 'c', 'd']) x;
  for t in select * from test.tables loop
    foreach who in array array['A', 'B'] loop
      execute test.expand(test.for_table(format('insert into {T} ({COLS}) values ({ROW_%s})', who), t),
                          token_a, token_b);
    end loop;
  end loop;
  foreach who in array array['A', 'B'] loop
    perform test.become(who);
    execute test.expand(format(
      'select public.upsert_jira_credentials({%s}, ''https://%s.atlassian.net'', ''%s@jira.test'', {TOKEN_%s})',
      who, lower(who), lower(who), who), token_a, token_b);
    reset role;
  end loop;

  for c in select * from test.cases order by n loop
    total := total + 1;
    begin
      perform test.become(c.actor);
      foreach step in array c.setup loop
        execute test.expand(step, token_a, token_b);
      end loop;
      if c.statement ~* '^\s*(select|with)\M' then
        execute test.expand(c.statement, token_a, token_b) into got;
        got := coalesce(got, '(null)');
      else
        execute test.expand(c.statement, token_a, token_b);
        got := 'done';
      end if;
      raise sqlstate 'QT000';
    exception
      when sqlstate 'QT000' then
        null;
      when others then
        got := 'error ' || sqlstate;
    end;
    if got = c.expected then
      return next 'ok   ' || c.name;
    else
      failed := failed + 1;
      return next format('FAIL %s (as %s): expected %s, got %s', c.name, c.actor, c.expected, got);
    end if;
  end loop;
  return next format('%s cases, %s failed', total, failed);
end
$$;
