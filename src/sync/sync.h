#pragma once

// What the rest of the core uses of the sync engine.
#include "sync/connectivity.h"
#include "sync/events.h"
#include "sync/sync_loop.h"
#include "sync/sync_pass.h"
