-- Two edges of the earlier migrations closed.
--
-- 1. The credential procedures serve a signed-in account only. Their check compared p_user_id
--    with auth.uid() by "is distinct from", which a session of the authenticated role without an
--    account passed with p_user_id null (null is not distinct from null): it read, removed and
--    stored a secret named for no account. Now a caller without an account is refused first.
--
-- 2. What a removed row tells the other accounts. The realtime service checks row security for
--    an added or changed row, but a removed row is gone and cannot be checked: its DELETE event
--    goes to every subscriber of the table, carrying the row's replica identity (by default its
--    primary key: an account id, an account id and an issue key, a draft id). So every published
--    table gets an opaque row id, a random uuid that names nothing and is used nowhere else, as its
--    replica identity: a DELETE event carries that id and nothing more. The primary keys stay what
--    the client's upserts name. (The realtime migration's comment, that each subscriber gets only
--    the rows its row security lets it read, holds for added and changed rows alone.)

create or replace function public.get_jira_credentials(p_user_id uuid)
returns jsonb
language plpgsql
security definer
set search_path = ''
as $$
declare
  caller uuid := auth.uid();
  stored text;
begin
  if caller is null or p_user_id is distinct from caller then
    raise exception 'the credentials of another account cannot be used' using errcode = '42501';
  end if;
  select s.decrypted_secret into stored
    from vault.decrypted_secrets s
   where s.name = 'quillo/jira/' || caller::text;
  -- {"atlassian_url", "email", "token"}, or null when none is stored
  return stored::jsonb;
end
$$;

create or replace function public.upsert_jira_credentials(
  p_user_id uuid, p_atlassian_url text, p_email text, p_token text)
returns void
language plpgsql
security definer
set search_path = ''
as $$
declare
  caller uuid := auth.uid();
  secret_name text;
  existing uuid;
  payload text;
begin
  if caller is null or p_user_id is distinct from caller then
    raise exception 'the credentials of another account cannot be used' using errcode = '42501';
  end if;
  if coalesce(pg_catalog.btrim(p_atlassian_url), '') = '' or coalesce(pg_catalog.btrim(p_email), '') = ''
     or coalesce(pg_catalog.btrim(p_token), '') = '' then
    raise exception 'a Jira connection needs a site address, an e-mail and an API token'
      using errcode = '22023';
  end if;
  secret_name := 'quillo/jira/' || caller::text;
  -- Two saves of one account at once: the second waits and then replaces the first.
  perform pg_catalog.pg_advisory_xact_lock(pg_catalog.hashtextextended(secret_name, 0));
  payload := pg_catalog.jsonb_build_object(
    'atlassian_url', p_atlassian_url, 'email', p_email, 'token', p_token)::text;
  select s.id into existing from vault.secrets s where s.name = secret_name;
  if existing is null then
    perform vault.create_secret(payload, secret_name, 'Jira connection of one Quillo account');
  else
    perform vault.update_secret(existing, payload);
  end if;
end
$$;

create or replace function public.delete_jira_credentials(p_user_id uuid)
returns void
language plpgsql
security definer
set search_path = ''
as $$
declare
  caller uuid := auth.uid();
begin
  if caller is null or p_user_id is distinct from caller then
    raise exception 'the credentials of another account cannot be used' using errcode = '42501';
  end if;
  delete from vault.secrets s where s.name = 'quillo/jira/' || caller::text;
end
$$;

-- "create or replace" keeps the grants of the earlier migration: signed-in accounts only.

do $$
declare
  t text;
begin
  foreach t in array array['active_timer', 'app_configuration', 'draft_worklogs', 'favorite_issues'] loop
    -- Each existing row gets a value of its own.
    execute format('alter table public.%I add column row_id uuid not null default gen_random_uuid()', t);
    execute format('create unique index %I on public.%I (row_id)', t || '_row_id', t);
    execute format('alter table public.%I replica identity using index %I', t, t || '_row_id');
  end loop;
end
$$;
