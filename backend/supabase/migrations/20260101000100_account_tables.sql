-- The account data Quillo keeps beside the user's sign-in: one row per account in profiles,
-- app_configuration, goals and active_timer (keyed by the account's id), any number in
-- free_days, draft_worklogs and favorite_issues (each row naming its account in user_id).
--
-- The client writes partial rows: an upsert of goals carries only the field that changed, a stop
-- of the shared timer only is_running. Every column such a write may leave out is nullable or
-- has a default. Ids and creation times of drafts and favourites are filled in here.

create table public.profiles (
  id uuid primary key references auth.users (id) on delete cascade,
  full_name text,
  phone text,
  avatar_url text,
  updated_at timestamptz not null default now()
);

create table public.app_configuration (
  id uuid primary key references auth.users (id) on delete cascade,
  share_theme boolean not null default false,
  -- {"palette": <palette key>, "mode": "light" | "dark" | "system"}
  theme_payload jsonb,
  updated_at timestamptz not null default now()
);

create table public.goals (
  id uuid primary key references auth.users (id) on delete cascade,
  -- null until first set: the client then counts 8 hours and Monday to Friday.
  daily_hours numeric check (daily_hours >= 0 and daily_hours <= 24),
  -- weekday bitmask, bit 0 = Sunday ... bit 6 = Saturday (62 = Monday to Friday)
  working_days integer check (working_days >= 0 and working_days <= 127),
  updated_at timestamptz not null default now()
);

create table public.free_days (
  user_id uuid not null references auth.users (id) on delete cascade,
  -- a local calendar day, "YYYY-MM-DD"
  day text not null check (day ~ '^[0-9]{4}-[0-9]{2}-[0-9]{2}$'),
  primary key (user_id, day)
);

create table public.active_timer (
  id uuid primary key references auth.users (id) on delete cascade,
  is_running boolean not null default false,
  jira_issue_key text,
  start_time timestamptz,
  updated_at timestamptz not null default now()
);

create table public.draft_worklogs (
  id uuid primary key default gen_random_uuid(),
  user_id uuid not null references auth.users (id) on delete cascade,
  started_at timestamptz not null,
  duration_sec integer not null check (duration_sec >= 0),
  comment text,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now()
);
create index draft_worklogs_by_user on public.draft_worklogs (user_id, started_at desc);

create table public.favorite_issues (
  user_id uuid not null references auth.users (id) on delete cascade,
  issue_key text not null,
  issue_id text not null,
  summary text not null default '',
  created_at timestamptz not null default now(),
  primary key (user_id, issue_key)
);

-- Every table keeps to its account's rows: a signed-in account reads, adds, changes and removes
-- only rows it owns and cannot hand a row to another account; the anonymous role has no
-- privilege at all. Only the four commands the client uses are granted (TRUNCATE, which row
-- security does not cover, is not).
do $$
declare
  t record;
begin
  for t in
    select * from (values
      ('profiles', 'id'), ('app_configuration', 'id'), ('goals', 'id'), ('active_timer', 'id'),
      ('free_days', 'user_id'), ('draft_worklogs', 'user_id'), ('favorite_issues', 'user_id')
    ) as owned (name, owner)
  loop
    execute format('alter table public.%I enable row level security', t.name);
    execute format('revoke all on table public.%I from public, anon, authenticated', t.name);
    execute format('grant select, insert, update, delete on table public.%I to authenticated', t.name);
    execute format('create policy "own rows: read" on public.%I for select to authenticated'
                   ' using (%I = (select auth.uid()))', t.name, t.owner);
    execute format('create policy "own rows: add" on public.%I for insert to authenticated'
                   ' with check (%I = (select auth.uid()))', t.name, t.owner);
    execute format('create policy "own rows: change" on public.%I for update to authenticated'
                   ' using (%I = (select auth.uid())) with check (%I = (select auth.uid()))',
                   t.name, t.owner, t.owner);
    execute format('create policy "own rows: remove" on public.%I for delete to authenticated'
                   ' using (%I = (select auth.uid()))', t.name, t.owner);
  end loop;
end
$$;
