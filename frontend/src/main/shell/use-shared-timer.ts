// This window's side of the running timer shared across devices: follows the backend's row while
// a user is signed in, and keeps the drafts and favourites lists fresh from their channels.
import { useQueryClient } from "@tanstack/react-query";
import { useEffect, useMemo, useRef } from "react";
import { realtimeChannels } from "../../api/realtime";
import { QK } from "../../hooks/query-keys";
import type { TimerStateView } from "../../shared/types";
import { fetchActiveTimer, RemoteTimerFollower, type ActiveTimerRow } from "./active-timer";

export function useSharedTimer(
  userId: string | null,
  timer: TimerStateView | undefined,
  stopTicketless: () => Promise<void>,
) {
  const client = useQueryClient();
  const follower = useMemo(() => new RemoteTimerFollower(), []);
  const stop = useRef(stopTicketless);
  useEffect(() => {
    stop.current = stopTicketless;
  });

  useEffect(() => follower.observe(timer), [follower, timer]);

  useEffect(() => {
    if (!userId) return;
    const ctx = { client, stopTicketless: () => stop.current() };
    const apply = (row: ActiveTimerRow) => void follower.apply(row, ctx);
    const fetchRow = () =>
      void fetchActiveTimer(userId).then(
        (row) => row && apply(row),
        () => undefined,
      );
    try {
      realtimeChannels.subscribeToTimer(userId, apply, fetchRow);
      realtimeChannels.subscribeToDrafts(userId, () => void client.invalidateQueries({ queryKey: QK.draftWorklogs }));
      realtimeChannels.subscribeToFavorites(userId, () => void client.invalidateQueries({ queryKey: QK.favorites }));
    } catch (err) {
      console.warn("[timer-sync] channels not joined:", err instanceof Error ? err.message : String(err));
    }
    fetchRow();
  }, [client, follower, userId]);

  return follower;
}
