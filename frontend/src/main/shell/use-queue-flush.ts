// The offline queues go out when the shell mounts, when the window comes back online, and every
// 45 s while the browser is online and a queue holds something. A draft change the backend
// refuses for good is set aside by the flush and named to the user here.
import { useQueryClient } from "@tanstack/react-query";
import dayjs from "dayjs";
import { useCallback, useEffect } from "react";
import { flushConfigQueue, hasPendingConfig } from "../../config/config-queue";
import { QK } from "../../hooks/query-keys";
import { RECONNECT_EVENT } from "../../offline/connectivity";
import { draftsBackend } from "../../offline/drafts-api";
import { flushDraftQueue, getPendingDraftCount, SET_ASIDE_EVENT, type SetAsideDraft } from "../../offline/draft-queue";
import { formatDuration } from "../../shared/helpers";
import { useToast } from "../../shared/components/toast";

export const FLUSH_CHECK_MS = 45_000;

/** What the user reads about the drafts one flush set aside: the first named, and why. */
export function setAsideNotice(kept: SetAsideDraft[]): string {
  const { entry, reason } = kept[0];
  const draft =
    entry.kind === "delete"
      ? "The deletion of a draft"
      : `${entry.kind === "create" ? "The draft" : "The change of the draft"} of ${dayjs(entry.startedAtMs).format("DD/MM/YYYY HH:mm")} (${formatDuration(entry.durationSec)})`;
  const more = kept.length > 1 ? ` (and ${kept.length - 1} more)` : "";
  return `${draft}${more} was refused by the account backend and kept aside: ${reason}`;
}

export function useQueueFlush(): () => void {
  const client = useQueryClient();
  const { showToast } = useToast();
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

  useEffect(() => {
    const warn = (e: Event) => {
      const kept = (e as CustomEvent<SetAsideDraft[]>).detail;
      if (Array.isArray(kept) && kept.length > 0) showToast(setAsideNotice(kept), "warning");
    };
    window.addEventListener(SET_ASIDE_EVENT, warn);
    return () => window.removeEventListener(SET_ASIDE_EVENT, warn);
  }, [showToast]);
  return flushQueues;
}
