-- The local backend's own records, beside the platform's auth.users: passwords (salted scrypt
-- hashes), sessions, refresh tokens and e-mailed codes (keyed digests only), and what limits the
-- mails and code tries of an address. Applied by the cluster's superuser before the migrations;
-- no API role may even see the schema.
create table local_backend.accounts (
  id uuid primary key references auth.users (id) on delete cascade,
  email text not null unique,
  password_hash text,
  provider text not null default 'email',
  phone text,
  -- epoch milliseconds, by the backend's clock
  confirmed_at bigint,
  created_at bigint not null
);

create table local_backend.sessions (
  id uuid primary key,
  user_id uuid not null references local_backend.accounts (id) on delete cascade,
  created_at bigint not null
);
create index sessions_by_user on local_backend.sessions (user_id);

-- One row per refresh token handed out; a token is spent by its use (rotated_at), and the pair it
-- was exchanged for is found again from the token itself (see tokens.mjs).
create table local_backend.refresh_tokens (
  digest text primary key,
  session_id uuid not null references local_backend.sessions (id) on delete cascade,
  -- the issue time (seconds) of the access token handed out with it
  issued_at bigint not null,
  expires_at bigint not null,
  rotated_at bigint
);
create index refresh_tokens_by_session on local_backend.refresh_tokens (session_id);

create table local_backend.codes (
  id bigserial primary key,
  email text not null,
  type text not null,
  digest text not null,
  expires_at bigint not null,
  -- wrong tries while it was live; at the bound it is spent
  tries integer not null default 0
);
create index codes_by_address on local_backend.codes (email, type);

-- Per address and kind of code: when a code was last mailed, and the wrong tries since the last
-- right one (each slows the next try and, at the bound, spends the address's codes).
create table local_backend.address_limits (
  email text not null,
  type text not null,
  last_mail_at bigint,
  failures integer not null default 0,
  last_failure_at bigint,
  primary key (email, type)
);

revoke all on schema local_backend from public;
revoke all on all tables in schema local_backend from public;
