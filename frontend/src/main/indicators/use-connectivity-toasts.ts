// Announces each change of the debounced offline state; the value the window starts with is not
// a change.
import { useEffect, useRef } from "react";
import { useConnectivity } from "../../offline/connectivity";
import { useToast, type ToastColor } from "../../shared/components/toast";

export function connectivityNotice(offline: boolean, pending: number): [message: string, color: ToastColor] {
  if (offline) return ["You're offline — changes will sync later", "warning"];
  if (pending > 0) return [`Back online — syncing ${pending} change${pending === 1 ? "" : "s"}…`, "success"];
  return ["Back online", "success"];
}

export function useConnectivityToasts(): void {
  const { isOffline, pendingCount } = useConnectivity();
  const { showToast } = useToast();
  const previous = useRef(isOffline);
  // The count at the moment of the change, not a trigger of its own.
  const pending = useRef(pendingCount);
  useEffect(() => {
    pending.current = pendingCount;
  }, [pendingCount]);
  useEffect(() => {
    if (previous.current === isOffline) return;
    previous.current = isOffline;
    showToast(...connectivityNotice(isOffline, pending.current));
  }, [isOffline, showToast]);
}
