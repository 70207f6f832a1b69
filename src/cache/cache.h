#pragma once

// The whole local store.
#include "cache/active_timer.h"
#include "cache/database.h"
#include "cache/error.h"
#include "cache/issues.h"
#include "cache/kept_drafts.h"
#include "cache/offline_edits.h"
#include "cache/pending_writes.h"
#include "cache/priority.h"
#include "cache/settings.h"
#include "cache/startup.h"
#include "cache/worklogs.h"
#include "cache/write_hold.h"
