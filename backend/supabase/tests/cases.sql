-- The cases. {A} ... {D} are the accounts' ids, {TOKEN_A} and {TOKEN_B} the API tokens A and B
-- stored; a statement answers one value (or "done" when it answers none), or fails and is compared
-- as "error <SQLSTATE>".
\set ON_ERROR_STOP on

insert into test.tables (name, owner, columns, row_values, change) values
  ('profiles', 'id', 'id, full_name, phone', '{WHO}, ''Ada Lovelace'', ''+420 123''', 'full_name = ''Ada L.'''),
  ('app_configuration', 'id', 'id, share_theme, updated_at', '{WHO}, true, now()', 'share_theme = false'),
  ('goals', 'id', 'id, daily_hours, updated_at', '{WHO}, 8, now()', 'daily_hours = 6'),
  ('active_timer', 'id', 'id, is_running, updated_at', '{WHO}, false, now()', 'is_running = true'),
  ('free_days', 'user_id', 'user_id, day', '{WHO}, ''2026-03-02''', 'day = ''2026-03-03'''),
  ('draft_worklogs', 'user_id', 'user_id, started_at, duration_sec, comment',
   '{WHO}, now(), 3600, ''notes''', 'comment = ''changed'''),
  ('favorite_issues', 'user_id', 'user_id, issue_key, issue_id, summary',
   '{WHO}, ''ABC-1'', ''10001'', ''An issue''', 'summary = ''changed''');

-- Every table, every command, every kind of caller.
insert into test.cases (name, actor, statement, expected)
select format(p.name, t.name), p.actor, test.for_table(p.statement, t), p.expected
  from test.tables t
 cross join (values
  ('%s: an account reads its own rows only', 'A', 'select count(*) filter (where {O} = {A}) || ''/'' || count(*) from {T}', '1/1'),
  ('%s: an account without rows reads none', 'C', 'select count(*)::text from {T}', '0'),
  ('%s: a session without an account reads none', 'signed out', 'select count(*)::text from {T}', '0'),
  ('%s: anon reads nothing', 'anon', 'select count(*)::text from {T}', 'error 42501'),
  ('%s: anon adds nothing', 'anon', 'with w as (insert into {T} ({COLS}) values ({ROW_D}) returning 1) select count(*)::text from w', 'error 42501'),
  ('%s: anon changes nothing', 'anon', 'with w as (update {T} set {CHANGE} returning 1) select count(*)::text from w', 'error 42501'),
  ('%s: anon removes nothing', 'anon', 'with w as (delete from {T} returning 1) select count(*)::text from w', 'error 42501'),
  ('%s: an account adds a row of its own', 'C', 'with w as (insert into {T} ({COLS}) values ({ROW_C}) returning 1) select count(*)::text from w', '1'),
  ('%s: an account adds no row for another', 'C', 'insert into {T} ({COLS}) values ({ROW_D})', 'error 42501'),
  ('%s: a session without an account adds no row', 'signed out', 'insert into {T} ({COLS}) values ({ROW_D})', 'error 42501'),
  ('%s: an account changes its own row', 'A', 'with w as (update {T} set {CHANGE} where {O} = {A} returning 1) select count(*)::text from w', '1'),
  ('%s: an account changes no row of another', 'A', 'with w as (update {T} set {CHANGE} where {O} = {B} returning 1) select count(*)::text from w', '0'),
  ('%s: an account cannot hand its row to another', 'A', 'update {T} set {O} = {D} where {O} = {A}', 'error 42501'),
  ('%s: an account cannot hand its rows to another unfiltered', 'A', 'update {T} set {O} = {D}', 'error 42501'),
  ('%s: an account removes its own row', 'A', 'with w as (delete from {T} where {O} = {A} returning 1) select count(*)::text from w', '1'),
  ('%s: an account removes no row of another', 'A', 'with w as (delete from {T} where {O} = {B} returning 1) select count(*)::text from w', '0'),
  ('%s: an account cannot empty the table', 'A', 'truncate {T}', 'error 42501')
 ) as p (name, actor, statement, expected)
 order by t.name, p.name;

-- The writes the client makes, as it makes them.
insert into test.cases (name, actor, setup, statement, expected) values
  ('profiles: a first write carries the name and phone only', 'C', '{}',
   'with w as (insert into public.profiles (id, full_name, phone) values ({C}, ''C'', ''1'') on conflict (id) do update set full_name = excluded.full_name, phone = excluded.phone returning (avatar_url is null and updated_at is not null) as ok) select bool_and(ok)::text from w',
   'true'),
  ('goals: a first write with only the hours leaves the weekdays to the client', 'C', '{}',
   'with w as (insert into public.goals (id, updated_at, daily_hours) values ({C}, now(), 7.5) on conflict (id) do update set updated_at = excluded.updated_at, daily_hours = excluded.daily_hours returning daily_hours, working_days) select daily_hours || ''/'' || coalesce(working_days::text, ''none'') from w',
   '7.5/none'),
  ('goals: a write with only the weekdays keeps the hours', 'A', '{}',
   'with w as (insert into public.goals (id, updated_at, working_days) values ({A}, now(), 31) on conflict (id) do update set updated_at = excluded.updated_at, working_days = excluded.working_days returning daily_hours, working_days) select daily_hours || ''/'' || working_days from w',
   '8/31'),
  ('goals: an upsert cannot reach another account''s row', 'A', '{}',
   'insert into public.goals (id, updated_at, daily_hours) values ({B}, now(), 1) on conflict (id) do update set daily_hours = excluded.daily_hours',
   'error 42501'),
  ('goals: a weekday mask beyond Saturday is refused', 'A', '{}',
   'update public.goals set working_days = 128 where id = {A}', 'error 23514'),
  ('app_configuration: switching sharing leaves the theme empty', 'C', '{}',
   'with w as (insert into public.app_configuration (id, share_theme, updated_at) values ({C}, true, now()) on conflict (id) do update set share_theme = excluded.share_theme, updated_at = excluded.updated_at returning (theme_payload is null) as ok) select bool_and(ok)::text from w',
   'true'),
  ('app_configuration: the shared theme is kept as sent', 'A', '{}',
   'with w as (insert into public.app_configuration (id, share_theme, theme_payload, updated_at) values ({A}, true, ''{"palette":"nordic","mode":"dark"}'', now()) on conflict (id) do update set share_theme = excluded.share_theme, theme_payload = excluded.theme_payload, updated_at = excluded.updated_at returning theme_payload) select theme_payload ->> ''palette'' || ''/'' || (theme_payload ->> ''mode'') from w',
   'nordic/dark'),
  ('free_days: the same day twice stays one row', 'A',
   '{"insert into public.free_days (user_id, day) values ({A}, ''2026-05-01'') on conflict (user_id, day) do update set day = excluded.day", "insert into public.free_days (user_id, day) values ({A}, ''2026-05-01'') on conflict (user_id, day) do update set day = excluded.day"}',
   'select count(*)::text from public.free_days where day = ''2026-05-01''', '1'),
  ('free_days: two accounts keep the same day apart', 'A', '{}',
   'select count(*)::text from public.free_days where day = ''2026-03-02''', '1'),
  ('free_days: a day not written as YYYY-MM-DD is refused', 'A', '{}',
   'insert into public.free_days (user_id, day) values ({A}, ''1.5.2026'')', 'error 23514'),
  ('free_days: an upsert cannot reach another account''s day', 'A', '{}',
   'insert into public.free_days (user_id, day) values ({B}, ''2026-03-02'') on conflict (user_id, day) do update set day = excluded.day',
   'error 42501'),
  ('active_timer: a first write may carry only is_running', 'C', '{}',
   'with w as (insert into public.active_timer (id, updated_at, is_running) values ({C}, now(), false) on conflict (id) do update set updated_at = excluded.updated_at, is_running = excluded.is_running returning (jira_issue_key is null and start_time is null) as ok) select bool_and(ok)::text from w',
   'true'),
  ('active_timer: a start carries the issue and its start', 'A', '{}',
   'with w as (insert into public.active_timer (id, updated_at, is_running, jira_issue_key, start_time) values ({A}, now(), true, ''ABC-7'', ''2026-03-02T08:00:00.000Z'') on conflict (id) do update set updated_at = excluded.updated_at, is_running = excluded.is_running, jira_issue_key = excluded.jira_issue_key, start_time = excluded.start_time returning jira_issue_key, start_time) select jira_issue_key || '' '' || (start_time = ''2026-03-02T08:00:00Z'') from w',
   'ABC-7 true'),
  ('draft_worklogs: the backend fills in id and creation time', 'C', '{}',
   'with w as (insert into public.draft_worklogs (user_id, started_at, duration_sec, comment) values ({C}, now(), 900, null) returning (id is not null and created_at is not null) as ok) select bool_and(ok)::text from w',
   'true'),
  ('draft_worklogs: an update by id touches only the own draft', 'A', '{}',
   'with w as (update public.draft_worklogs set comment = ''x'' where id in (select id from public.draft_worklogs) returning user_id = {A} as ok) select count(*) || '' '' || bool_and(ok) from w',
   '1 true'),
  ('favorite_issues: the backend fills in the creation time', 'C', '{}',
   'with w as (insert into public.favorite_issues (user_id, issue_key, issue_id, summary) values ({C}, ''ABC-2'', ''10002'', ''Another'') returning (created_at is not null) as ok) select bool_and(ok)::text from w',
   'true'),
  ('favorite_issues: one issue is a favourite once', 'A', '{}',
   'insert into public.favorite_issues (user_id, issue_key, issue_id, summary) values ({A}, ''ABC-1'', ''10001'', ''An issue'')',
   'error 23505');

-- The stored Jira connection: each account reaches its own, nobody else's.
insert into test.cases (name, actor, setup, statement, expected) values
  ('get_jira_credentials: an account reads its own connection', 'A', '{}',
   'select (c ->> ''atlassian_url'') || '' '' || (c ->> ''email'') || '' '' || ((c ->> ''token'') = {TOKEN_A}) from public.get_jira_credentials({A}) c',
   'https://a.atlassian.net a@jira.test true'),
  ('get_jira_credentials: nothing stored answers null', 'C', '{}',
   'select public.get_jira_credentials({C})::text', '(null)'),
  ('get_jira_credentials: another account is refused', 'B', '{}',
   'select public.get_jira_credentials({A}) ->> ''email''', 'error 42501'),
  ('get_jira_credentials: a session without an account is refused', 'signed out', '{}',
   'select public.get_jira_credentials({A}) ->> ''email''', 'error 42501'),
  ('get_jira_credentials: anon is refused', 'anon', '{}',
   'select public.get_jira_credentials({A}) ->> ''email''', 'error 42501'),
  ('upsert_jira_credentials: a second save replaces the first', 'A',
   '{"select public.upsert_jira_credentials({A}, ''https://a2.atlassian.net'', ''a2@jira.test'', ''replaced-token'')"}',
   'select (c ->> ''atlassian_url'') || '' '' || (c ->> ''email'') || '' '' || (c ->> ''token'') from public.get_jira_credentials({A}) c',
   'https://a2.atlassian.net a2@jira.test replaced-token'),
  ('upsert_jira_credentials: a second save keeps one secret per account', 'platform',
   '{"select set_config(''request.jwt.claims'', json_build_object(''sub'', {A})::text, true)", "select public.upsert_jira_credentials({A}, ''https://a2.atlassian.net'', ''a2@jira.test'', ''replaced-token'')"}',
   'select count(*)::text from vault.secrets', '2'),
  ('upsert_jira_credentials: a first save of an account', 'C',
   '{"select public.upsert_jira_credentials({C}, ''https://c.atlassian.net'', ''c@jira.test'', ''c-token'')"}',
   'select public.get_jira_credentials({C}) ->> ''email''', 'c@jira.test'),
  ('upsert_jira_credentials: another account is refused', 'B', '{}',
   'select public.upsert_jira_credentials({A}, ''https://evil.atlassian.net'', ''b@jira.test'', ''b-token'')::text', 'error 42501'),
  ('upsert_jira_credentials: a session without an account is refused', 'signed out', '{}',
   'select public.upsert_jira_credentials({A}, ''https://evil.atlassian.net'', ''x@jira.test'', ''x-token'')::text', 'error 42501'),
  ('upsert_jira_credentials: anon is refused', 'anon', '{}',
   'select public.upsert_jira_credentials({A}, ''https://evil.atlassian.net'', ''x@jira.test'', ''x-token'')::text', 'error 42501'),
  ('upsert_jira_credentials: an empty token is refused', 'A', '{}',
   'select public.upsert_jira_credentials({A}, ''https://a.atlassian.net'', ''a@jira.test'', '' '')::text', 'error 22023'),
  ('delete_jira_credentials: an account removes its own connection', 'A',
   '{"select public.delete_jira_credentials({A})"}',
   'select public.get_jira_credentials({A})::text', '(null)'),
  ('delete_jira_credentials: removing leaves the other account''s', 'platform',
   '{"select set_config(''request.jwt.claims'', json_build_object(''sub'', {A})::text, true)", "select public.delete_jira_credentials({A})"}',
   'select string_agg(name, '','') from vault.secrets', 'quillo/jira/00000000-0000-4000-8000-00000000000b'),
  ('delete_jira_credentials: nothing stored is no error', 'C', '{}',
   'select ''done'' from public.delete_jira_credentials({C})', 'done'),
  ('delete_jira_credentials: another account is refused', 'B', '{}',
   'select public.delete_jira_credentials({A})::text', 'error 42501'),
  ('delete_jira_credentials: a session without an account is refused', 'signed out', '{}',
   'select public.delete_jira_credentials({A})::text', 'error 42501'),
  ('delete_jira_credentials: anon is refused', 'anon', '{}',
   'select public.delete_jira_credentials({A})::text', 'error 42501');

-- A session of the authenticated role without an account passes no account of its own (null).
insert into test.cases (name, actor, statement, expected)
select format('%s: a session without an account is refused with no account named', p.name), 'signed out',
       p.statement, 'error 42501'
  from (values
  ('get_jira_credentials', 'select public.get_jira_credentials(null)::text'),
  ('upsert_jira_credentials', 'select public.upsert_jira_credentials(null, ''https://x.atlassian.net'', ''x@jira.test'', ''x-token'')::text'),
  ('delete_jira_credentials', 'select public.delete_jira_credentials(null)::text')
 ) as p (name, statement);
insert into test.cases (name, actor, setup, statement, expected) values
  ('upsert_jira_credentials: a session without an account stores no secret', 'platform',
   array['select set_config(''request.jwt.claims'', ''{"role":"authenticated"}'', true)',
         'do $b$ begin perform public.upsert_jira_credentials(null, ''https://x.atlassian.net'', ''x@jira.test'', ''x-token''); exception when others then null; end $b$'],
   'select count(*)::text from vault.secrets', '2');

-- A connection lacking a part is refused, and the stored one is kept.
insert into test.cases (name, actor, setup, statement, expected)
select format('upsert_jira_credentials: %s is refused and the stored connection kept', p.name), 'A',
       array[format('do $b$ begin perform public.upsert_jira_credentials({A}, %s); exception when sqlstate ''22023'' then null; end $b$', p.args)],
       'select (c ->> ''email'') || '' '' || ((c ->> ''token'') = {TOKEN_A}) from public.get_jira_credentials({A}) c',
       'a@jira.test true'
  from (values
  ('an empty e-mail', $v$'https://a.atlassian.net', '', 't-token'$v$),
  ('an e-mail of spaces', $v$'https://a.atlassian.net', '   ', 't-token'$v$),
  ('no e-mail', $v$'https://a.atlassian.net', null, 't-token'$v$),
  ('an empty site address', $v$'', 'a@jira.test', 't-token'$v$),
  ('no token', $v$'https://a.atlassian.net', 'a@jira.test', null$v$)
 ) as p (name, args);
insert into test.cases (name, actor, statement, expected) values
  ('upsert_jira_credentials: an empty e-mail is refused', 'A',
   'select public.upsert_jira_credentials({A}, ''https://a.atlassian.net'', '''', ''t-token'')::text', 'error 22023');

-- The procedures that run with their owner's rights resolve no name through the caller's path.
insert into test.cases (name, actor, statement, expected) values
  ('every definer procedure runs with an empty search_path', 'platform',
   'select string_agg(p.proname || '' '' || coalesce(array_to_string(p.proconfig, '',''), ''(none)''), ''; '' order by p.proname) from pg_proc p where p.pronamespace = ''public''::regnamespace and p.prosecdef',
   'delete_jira_credentials search_path=""; get_jira_credentials search_path=""; upsert_jira_credentials search_path=""');

-- The token in the clear: nowhere a client role can read, not even for its owner.
insert into test.cases (name, actor, statement, expected) values
  ('token: no relation its owner can read shows it', 'A', 'select test.relations_showing({TOKEN_A}, ''{r,p,v,m,f}'')', ''),
  ('token: no relation another account can read shows it', 'B', 'select test.relations_showing({TOKEN_A}, ''{r,p,v,m,f}'')', ''),
  ('token: no relation a session without an account can read shows it', 'signed out', 'select test.relations_showing({TOKEN_A}, ''{r,p,v,m,f}'')', ''),
  ('token: no relation anon can read shows it', 'anon', 'select test.relations_showing({TOKEN_A}, ''{r,p,v,m,f}'')', ''),
  ('token: no table holds it in the clear', 'platform', 'select test.relations_showing({TOKEN_A}, ''{r,p,m}'')', ''),
  ('token: the vault''s own view shows it to the procedures'' owner', 'postgres', 'select test.relations_showing({TOKEN_A}, ''{r,p,v,m,f}'')', 'vault.decrypted_secrets'),
  ('token: a signed-in account cannot read the vault''s view', 'A', 'select count(*)::text from vault.decrypted_secrets', 'error 42501'),
  ('token: a signed-in account cannot read the vault''s table', 'A', 'select count(*)::text from vault.secrets', 'error 42501'),
  ('token: a signed-in account cannot write the vault', 'A', 'select vault.create_secret(''x'', ''quillo/jira/'' || {B})::text', 'error 42501');

-- What the deployment holds as a whole.
insert into test.cases (name, actor, setup, statement, expected) values
  ('the account data is the seven tables', 'platform', '{}',
   'select string_agg(tablename, '','' order by tablename) from pg_tables where schemaname = ''public''',
   'active_timer,app_configuration,draft_worklogs,favorite_issues,free_days,goals,profiles'),
  ('every table keeps row security and a policy per command', 'platform', '{}',
   'select count(*)::text from pg_tables t where t.schemaname = ''public'' and (not t.rowsecurity or (select count(distinct p.cmd) from pg_policies p where p.schemaname = ''public'' and p.tablename = t.tablename and p.cmd in (''SELECT'', ''INSERT'', ''UPDATE'', ''DELETE'')) < 4)',
   '0'),
  ('anon holds no privilege on any table', 'platform', '{}',
   'select count(*)::text from pg_class c where c.relnamespace = ''public''::regnamespace and c.relkind in (''r'', ''p'', ''v'', ''m'') and has_table_privilege(''anon'', c.oid, ''SELECT, INSERT, UPDATE, DELETE, TRUNCATE, REFERENCES, TRIGGER'')',
   '0'),
  ('anon can call no procedure', 'platform', '{}',
   'select count(*)::text from pg_proc p where p.pronamespace = ''public''::regnamespace and has_function_privilege(''anon'', p.oid, ''EXECUTE'')',
   '0'),
  ('the realtime publication carries the four followed tables', 'platform', '{}',
   'select string_agg(tablename, '','' order by tablename) from pg_publication_tables where pubname = ''supabase_realtime''',
   'active_timer,app_configuration,draft_worklogs,favorite_issues'),
  ('an account removed takes its rows along', 'platform', '{"delete from auth.users where id = {B}"}',
   'select ((select count(*) from public.profiles where id = {B}) + (select count(*) from public.app_configuration where id = {B}) + (select count(*) from public.goals where id = {B}) + (select count(*) from public.active_timer where id = {B}) + (select count(*) from public.free_days where user_id = {B}) + (select count(*) from public.draft_worklogs where user_id = {B}) + (select count(*) from public.favorite_issues where user_id = {B}))::text',
   '0');
