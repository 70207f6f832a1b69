import { useEffect, useLayoutEffect, useRef } from "react";
import { listenWhileMounted, type CoreEvent } from "../api/events";
import type { CoreEventName, CoreEvents } from "../shared/types";

/**
 * Listens to a core event while the calling view is mounted. The latest handler is used, so
 * passing a new function on every render does not resubscribe.
 */
export function useCoreEvent<E extends CoreEventName>(
  event: E,
  handler: (event: CoreEvent<CoreEvents[E]>) => void,
): void {
  const latest = useRef(handler);
  // Updated after each commit rather than during render, so an abandoned render cannot leave
  // its handler behind; the layout effect runs before any event effect can fire.
  useLayoutEffect(() => {
    latest.current = handler;
  });
  useEffect(() => listenWhileMounted(event, (e) => latest.current(e)), [event]);
}
