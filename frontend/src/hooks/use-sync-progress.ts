// The re-index of the core's issue cache: started when the cache is empty at mount, then hourly,
// never twice at once.
import { useQueryClient } from "@tanstack/react-query";
import { useCallback, useEffect, useRef, useState } from "react";
import { getSyncStatus, refreshCache } from "../api/commands";
import { errorMessage } from "../shared/helpers";

export const REINDEX_INTERVAL_MS = 3_600_000;

export function useSyncProgress() {
  const client = useQueryClient();
  const [liveCount, setLiveCount] = useState<number | null>(null);
  const [isSyncing, setSyncing] = useState(false);
  const [lastSyncedAt, setLastSyncedAt] = useState<number | null>(null);
  const [error, setError] = useState<string | null>(null);
  const running = useRef(false);

  const trigger = useCallback(() => {
    if (running.current) return;
    running.current = true;
    setSyncing(true);
    setError(null);
    refreshCache((m) => {
      setLiveCount(m.synced);
      if (!m.done) return;
      setSyncing(false);
      setLastSyncedAt(Date.now());
      if (m.error) setError(m.error);
      void client.invalidateQueries({ queryKey: ["cached-issues"] });
    })
      .catch((err: unknown) => {
        setSyncing(false);
        setError(errorMessage(err));
      })
      .finally(() => {
        running.current = false;
      });
  }, [client]);

  useEffect(() => {
    let live = true;
    getSyncStatus().then(
      (status) => {
        if (!live) return;
        setLiveCount(status.cachedCount);
        setLastSyncedAt(status.lastSyncedAt);
        setError(status.error);
        if (status.cachedCount === 0 && !status.isSyncing) trigger();
      },
      () => live && trigger(),
    );
    const hourly = setInterval(trigger, REINDEX_INTERVAL_MS);
    return () => {
      live = false;
      clearInterval(hourly);
    };
  }, [trigger]);

  const clearError = useCallback(() => setError(null), []);
  const resetCount = useCallback(() => {
    setLiveCount(0);
    setSyncing(false);
    setLastSyncedAt(null);
    setError(null);
  }, []);
  return { liveCount, isSyncing, lastSyncedAt, error, trigger, clearError, resetCount };
}
