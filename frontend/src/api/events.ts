import type { CoreEventName, CoreEvents } from "../shared/types";
import { subscribe } from "./bridge";

export interface CoreEvent<P> {
  event: string;
  payload: P;
}

export type Unlisten = () => void;

/**
 * Subscribes to a core event. Resolves with the unsubscribe function once the subscription is in
 * place; the handler receives an event object whose `payload` is the event's JSON payload.
 */
export async function listen<E extends CoreEventName>(
  event: E,
  handler: (event: CoreEvent<CoreEvents[E]>) => void,
): Promise<Unlisten> {
  // Subscribing is asynchronous for callers, whatever the bridge does underneath: views must
  // never rely on being subscribed in the same tick, so they all follow listenWhileMounted.
  await Promise.resolve();
  const unsubscribe = subscribe(event, (payload) => handler({ event, payload: payload as CoreEvents[E] }));
  let done = false;
  return () => {
    if (done) return;
    done = true;
    unsubscribe();
  };
}

/**
 * The listener pattern of every view: subscribe now, and return the cleanup for unmount. The
 * cleanup sets a cancelled flag and unsubscribes when the subscription already resolved; a
 * subscription that resolves after the cleanup ran is unsubscribed at once, so a listener never
 * outlives its view even when subscribing is slow. A failed subscription is logged and ignored.
 */
export function listenWhileMounted<E extends CoreEventName>(
  event: E,
  handler: (event: CoreEvent<CoreEvents[E]>) => void,
  subscribeFn: typeof listen = listen,
): () => void {
  let cancelled = false;
  let unlisten: Unlisten | null = null;
  subscribeFn(event, (e) => {
    if (!cancelled) handler(e);
  }).then(
    (fn) => {
      if (cancelled) fn();
      else unlisten = fn;
    },
    (err: unknown) => {
      console.warn(`[events] listen('${event}') failed:`, err);
    },
  );
  return () => {
    cancelled = true;
    if (unlisten) {
      unlisten();
      unlisten = null;
    }
  };
}
