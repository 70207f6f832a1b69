// The offline queues go out when the shell mounts, when the window comes back online, and every
// 45 s while the browser is online and a queue holds something.
import { useQueryClient } from "@tanstack/react-query";
import { useCallback, useEffect } from "react";
import { flushConfigQueue, hasPendingConfig } from "../../config/config-queue";
import { QK } from "../../hooks/query-keys";
import { RECONNECT_EVENT } from "../../offline/connectivity";
import { draftsBackend } from "../../offline/drafts-api";
import { flushDraftQueue, getPendingDraftCount } from "../../offline/draft-queue";

export const FLUSH_CHECK_MS = 45_000;

export function useQueueFlush(): () => void {
  const client = useQueryClient();
  const flushQueues = useCallback(() => {
    flushDraftQueue(draftsBackend).then(
      (changed) => changed && void client.invalidateQueries({ queryKey: QK.draftWorklogs }),
      () => undefined,
    );
    flushConfigQueue().catch(() => undefined);
  }, [client]);

  useEffect(() => {
    flushQueues();
    window.addEventListener(RECONNECT_EVENT, flushQueues);
    const check = setInterval(() => {
      if (navigator.onLine && (getPendingDraftCount() > 0 || hasPendingConfig())) flushQueues();
    }, FLUSH_CHECK_MS);
    return () => {
      window.removeEventListener(RECONNECT_EVENT, flushQueues);
      clearInterval(check);
    };
  }, [flushQueues]);
  return flushQueues;
}
