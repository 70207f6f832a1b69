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

-- What needs sessions of its own, each committing: the DELETE events that logical decoding reads
-- from the write-ahead log (what the realtime service is sent), and two saves of one account's
-- Jira connection at once. Reached through dblink with the given connection string; answers
-- lines as test.run does. Runs after test.run, on the rows it laid out.
create extension dblink with schema test;

create function test.run_sessions(conn text) returns setof text language plpgsql as $$
declare
  t record;
  line record;
  got text;
  waited integer := 0;
  failed integer := 0;
  total integer := 0;
  c uuid := test.account('c');
  as_account text := 'set role authenticated; set request.jwt.claims = %L';
begin
  -- A removes its row of every published table; each DELETE in the log carries the opaque row id.
  perform test.dblink_connect('decoder', conn);
  perform test.dblink_exec('decoder',
    'do $b$ begin perform pg_create_logical_replication_slot(''quillo_test_deletes'', ''test_decoding''); end $b$');
  perform test.dblink_connect('writer', conn);
  perform test.dblink_exec('writer', format(as_account, json_build_object('sub', test.account('a'))));
  perform test.dblink_exec('writer', 'begin');
  for t in select p.tablename from pg_publication_tables p
            where p.pubname = 'supabase_realtime' order by p.tablename loop
    perform test.dblink_exec('writer', format('delete from public.%I', t.tablename));
  end loop;
  perform test.dblink_exec('writer', 'commit');
  perform test.dblink_disconnect('writer');
  for t in select p.tablename,
                  array_agg(substr(d.data, length('table public.' || p.tablename || ': DELETE: ') + 1)) as carried
             from pg_publication_tables p
             left join test.dblink('decoder',
                         'select data from pg_logical_slot_get_changes(''quillo_test_deletes'', null, null)')
                         as d (data text)
               on d.data like 'table public.' || p.tablename || ': DELETE: %'
            where p.pubname = 'supabase_realtime'
            group by p.tablename order by p.tablename loop
    total := total + 1;
    if cardinality(t.carried) = 1 and t.carried[1] ~ '^row_id\[uuid\]:''[0-9a-f-]{36}''$' then
      return next format('ok   %s: a DELETE event carries only the opaque row id', t.tablename);
    else
      failed := failed + 1;
      return next format('FAIL %s: a DELETE event carries only the opaque row id: got %s', t.tablename, t.carried);
    end if;
  end loop;
  perform test.dblink_exec('decoder', 'do $b$ begin perform pg_drop_replication_slot(''quillo_test_deletes''); end $b$');
  perform test.dblink_disconnect('decoder');

  -- Two first saves of C's connection at once: the second waits for the first and then replaces
  -- it; both succeed and one secret is left.
  total := total + 1;
  perform test.dblink_connect('first', conn);
  perform test.dblink_connect('second', conn);
  foreach got in array array['first', 'second'] loop
    perform test.dblink_exec(got, format(as_account, json_build_object('sub', c)));
  end loop;
  perform test.dblink_exec('first', 'begin');
  perform test.dblink_exec('first', format(
    'do $b$ begin perform public.upsert_jira_credentials(%L, ''https://c1.atlassian.net'', ''c1@jira.test'', ''first-token''); end $b$', c));
  perform test.dblink_send_query('second', format(
    'select public.upsert_jira_credentials(%L, ''https://c2.atlassian.net'', ''c2@jira.test'', ''second-token'')::text', c));
  -- The second save is waiting for a lock the first holds (the bound only ends a broken run).
  while not exists (select 1 from pg_locks l where not l.granted) loop
    waited := waited + 1;
    exit when waited > 60000;
    perform pg_sleep(0.005);
  end loop;
  perform test.dblink_exec('first', 'commit');
  begin
    select r.v into got from test.dblink_get_result('second') as r (v text);
    perform test.dblink_get_result('second', false);
    select count(*) || ' ' || string_agg(s.decrypted_secret::jsonb ->> 'token', ',') into got
      from vault.decrypted_secrets s where s.name = 'quillo/jira/' || c::text;
  exception when others then
    got := 'error ' || sqlstate;
  end;
  perform test.dblink_disconnect('first');
  perform test.dblink_disconnect('second');
  if got = '1 second-token' then
    return next 'ok   upsert_jira_credentials: two saves at once leave one secret, the later one';
  else
    failed := failed + 1;
    return next format('FAIL upsert_jira_credentials: two saves at once leave one secret, the later one: expected 1 second-token, got %s', got);
  end if;
  return next format('%s cases, %s failed', total, failed);
end
$$;
