-- The Jira connection of each account (site address, login e-mail, API token), from which a
-- sign-in on another computer restores it. It lives in the platform's vault as one encrypted
-- secret per account, named "quillo/jira/<account id>": no table holds the token in the clear
-- and no table or view the client's roles can read shows it. Only these three procedures reach
-- it; each serves the calling account alone and refuses any other p_user_id.
--
-- They run with the rights of their owner (the role that applies the migrations), which may use
-- the vault; their search path is empty, so every name they use is written in full.

create function public.get_jira_credentials(p_user_id uuid)
returns jsonb
language plpgsql
security definer
set search_path = ''
as $$
declare
  stored text;
begin
  if p_user_id is distinct from auth.uid() then
    raise exception 'the credentials of another account cannot be used' using errcode = '42501';
  end if;
  select s.decrypted_secret into stored
    from vault.decrypted_secrets s
   where s.name = 'quillo/jira/' || p_user_id::text;
  -- {"atlassian_url", "email", "token"}, or null when none is stored
  return stored::jsonb;
end
$$;

create function public.upsert_jira_credentials(
  p_user_id uuid, p_atlassian_url text, p_email text, p_token text)
returns void
language plpgsql
security definer
set search_path = ''
as $$
declare
  secret_name text;
  existing uuid;
  payload text;
begin
  if p_user_id is distinct from auth.uid() then
    raise exception 'the credentials of another account cannot be used' using errcode = '42501';
  end if;
  if coalesce(btrim(p_atlassian_url), '') = '' or coalesce(btrim(p_email), '') = ''
     or coalesce(btrim(p_token), '') = '' then
    raise exception 'a Jira connection needs a site address, an e-mail and an API token'
      using errcode = '22023';
  end if;
  secret_name := 'quillo/jira/' || p_user_id::text;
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

create function public.delete_jira_credentials(p_user_id uuid)
returns void
language plpgsql
security definer
set search_path = ''
as $$
begin
  if p_user_id is distinct from auth.uid() then
    raise exception 'the credentials of another account cannot be used' using errcode = '42501';
  end if;
  delete from vault.secrets s where s.name = 'quillo/jira/' || p_user_id::text;
end
$$;

-- Signed-in accounts only: functions are callable by everyone unless this is taken back, and the
-- platform grants new functions to the anonymous role as well.
revoke all on function public.get_jira_credentials(uuid) from public, anon;
revoke all on function public.upsert_jira_credentials(uuid, text, text, text) from public, anon;
revoke all on function public.delete_jira_credentials(uuid) from public, anon;
grant execute on function public.get_jira_credentials(uuid) to authenticated;
grant execute on function public.upsert_jira_credentials(uuid, text, text, text) to authenticated;
grant execute on function public.delete_jira_credentials(uuid) to authenticated;
