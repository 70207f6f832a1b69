// The only module that touches the core's bridge object. The core injects it into every page it
// serves before the page's own scripts; tests put a FakeCore in its place.

export type WindowLabel = "main" | "tray-popover";

export interface BridgeChannel {
  id: number;
  /** The argument value that hands this channel to a command ("__CHANNEL__:{id}"). */
  ref: string;
  close(): void;
}

export interface QuilloBridge {
  windowLabel: WindowLabel;
  /** Resolves with the command's answer, rejects with the core's error value (usually a text). */
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  /** Returns a function that unsubscribes (idempotent). */
  listen(event: string, handler: (payload: unknown) => void): () => void;
  createChannel(onMessage: (message: unknown) => void): BridgeChannel;
}

declare global {
  interface Window {
    __QUILLO_BRIDGE__?: QuilloBridge;
  }
}

export const BRIDGE_MISSING = "the core's command bridge is not available";

function bridge(): QuilloBridge {
  const b = typeof window === "undefined" ? undefined : window.__QUILLO_BRIDGE__;
  if (!b) throw new Error(BRIDGE_MISSING);
  return b;
}

/**
 * Calls a core or plugin command with one object of named arguments. A failure rejects with
 * the core's error value unchanged (a plain text for the core's own commands).
 */
export async function invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return (await bridge().invoke(cmd, args)) as T;
}

export function createChannel<M>(onMessage: (message: M) => void): BridgeChannel {
  return bridge().createChannel((message) => onMessage(message as M));
}

/** Subscribes the handler on the bridge itself; used by the event module. */
export function subscribe(event: string, handler: (payload: unknown) => void): () => void {
  return bridge().listen(event, handler);
}

/** The text of a rejection value: the core rejects with texts, other failures with errors. */
export { errorMessage as errorText } from "../shared/helpers";
