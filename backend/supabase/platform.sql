-- What a hosted or self-hosted Supabase project provides before any migration runs, reduced to
-- what the migrations and their tests touch. Applied by the cluster's superuser
-- (supabase_admin, as on the platform); the migrations run as postgres. The schema's tests
-- (tests/run) and the local account backend (backend/local/schema.mjs) both apply this file;
-- never a real project.

-- Roles: the client's requests run as anon or authenticated, switched to by authenticator.
create role anon nologin noinherit;
create role authenticated nologin noinherit;
create role service_role nologin noinherit bypassrls;
create role authenticator login noinherit;
grant anon, authenticated, service_role to authenticator;
create role postgres login createrole bypassrls;

alter schema public owner to postgres;
grant usage on schema public to anon, authenticated, service_role;
-- As the platform does: whatever postgres creates in public is granted to the API roles, so the
-- migrations must take back what a role may not have.
alter default privileges for role postgres in schema public grant all on tables to anon, authenticated, service_role;
alter default privileges for role postgres in schema public grant all on functions to anon, authenticated, service_role;
alter default privileges for role postgres in schema public grant all on sequences to anon, authenticated, service_role;

create schema extensions;
grant usage on schema extensions to postgres, anon, authenticated, service_role;
create extension pgcrypto with schema extensions;

-- auth: the accounts, and the calling account's id from the request's JWT claims.
create schema auth;
grant usage on schema auth to postgres, anon, authenticated, service_role;
create table auth.users (
  id uuid primary key,
  email text,
  created_at timestamptz not null default now()
);
grant select, references on auth.users to postgres;
create function auth.uid() returns uuid language sql stable as $$
  select coalesce(
    nullif(current_setting('request.jwt.claim.sub', true), ''),
    nullif(current_setting('request.jwt.claims', true), '')::jsonb ->> 'sub'
  )::uuid
$$;

-- vault: secrets encrypted with a key only the platform's own role can read; postgres may add,
-- change, remove and read them back, the API roles may not even see the schema.
create schema vault;
create table vault.root_key (key text not null);
insert into vault.root_key select encode(extensions.gen_random_bytes(32), 'hex');
revoke all on vault.root_key from public;

create table vault.secrets (
  id uuid primary key default gen_random_uuid(),
  name text,
  description text not null default '',
  secret text not null,
  key_id uuid,
  nonce bytea,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now()
);
create unique index on vault.secrets (name) where name is not null;

create function vault.seal(plain text, secret_id uuid) returns text
language sql security definer set search_path = '' as $$
  select pg_catalog.encode(extensions.pgp_sym_encrypt(plain,
    (select k.key from vault.root_key k) || secret_id::text), 'base64')
$$;
create function vault.unseal(sealed text, secret_id uuid) returns text
language sql security definer set search_path = '' as $$
  select extensions.pgp_sym_decrypt(pg_catalog.decode(sealed, 'base64'),
    (select k.key from vault.root_key k) || secret_id::text)
$$;

create view vault.decrypted_secrets as
  select s.id, s.name, s.description, s.secret, vault.unseal(s.secret, s.id) as decrypted_secret,
         s.key_id, s.nonce, s.created_at, s.updated_at
    from vault.secrets s;

create function vault.create_secret(
  new_secret text, new_name text default null, new_description text default '', new_key_id uuid default null)
returns uuid language plpgsql set search_path = '' as $$
declare
  new_id uuid := gen_random_uuid();
begin
  insert into vault.secrets (id, name, description, secret)
  values (new_id, new_name, new_description, vault.seal(new_secret, new_id));
  return new_id;
end
$$;

create function vault.update_secret(
  secret_id uuid, new_secret text default null, new_name text default null,
  new_description text default null, new_key_id uuid default null)
returns void language plpgsql set search_path = '' as $$
begin
  update vault.secrets s
     set secret = coalesce(vault.seal(new_secret, s.id), s.secret),
         name = coalesce(new_name, s.name),
         description = coalesce(new_description, s.description),
         updated_at = now()
   where s.id = secret_id;
end
$$;

revoke all on all functions in schema vault from public;
grant usage on schema vault to postgres;
grant select, insert, update, delete on vault.secrets to postgres;
grant select on vault.decrypted_secrets to postgres;
grant execute on all functions in schema vault to postgres;

-- The publication the realtime service reads; the migrations add their tables to it.
create publication supabase_realtime;
alter publication supabase_realtime owner to postgres;
