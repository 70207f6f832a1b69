-- Row changes the client follows live: the shared running timer, the shared theme, drafts and
-- favourites. The platform's realtime service reads them from this publication and hands each
-- subscriber only the rows its row security lets it read.
alter publication supabase_realtime
  add table public.active_timer, public.app_configuration, public.draft_worklogs, public.favorite_issues;
