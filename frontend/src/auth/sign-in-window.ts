// A provider sign-in this window started. The core's relay hands on only what answers a sign-in
// armed here, and names the attempt (its relay value) in the payload: this window takes only the
// payload of its own latest attempt, so a page anywhere that posts a code or tokens cannot sign
// it into an account of its choosing, and an older attempt's late result cannot either.
import { holdsPkceVerifier } from "../api/backend";
import { armSignIn } from "../api/commands";
import { OAUTH_REDIRECT, signInWithOAuth, type OAuthProvider } from "../api/account";

/** How long after "Cancel" a result of the cancelled attempt that finishes in the browser still counts. */
export const CANCELLED_ATTEMPT_GRACE_MS = 5 * 60_000;

interface Attempt {
  relay: string;
  cancelledAt: number | null;
}

let attempt: Attempt | null = null;

const live = (a: Attempt | null): a is Attempt =>
  a !== null && (a.cancelledAt === null || Date.now() - a.cancelledAt < CANCELLED_ATTEMPT_GRACE_MS);

/** Whether a relayed payload answers this window's open attempt. */
export const answersOpenSignIn = (payload: { relay?: unknown }): boolean =>
  live(attempt) && typeof payload.relay === "string" && payload.relay === attempt.relay;

/** The address the provider sends the browser back to: the core's callback carrying the relay value. */
export function callbackAddress(armed: { relay: string; callback?: string }): string {
  const url = new URL(armed.callback ?? OAUTH_REDIRECT);
  url.searchParams.set("relay", armed.relay);
  return url.href;
}

/** Arms the relay, opens the provider's sign-in in the browser and waits for its result. */
export async function startProviderSignIn(provider: OAuthProvider): Promise<boolean> {
  attempt = null;
  const armed = await armSignIn();
  const own: Attempt = { relay: armed.relay, cancelledAt: null };
  attempt = own;
  try {
    const opened = await signInWithOAuth(provider, callbackAddress(armed));
    if (!opened && attempt === own) attempt = null;
    return opened;
  } catch (err) {
    if (attempt === own) attempt = null;
    throw err;
  }
}

/** The user stopped waiting; the browser's sign-in may still finish within the grace time. */
export function cancelProviderSignIn(): void {
  if (attempt && attempt.cancelledAt === null) attempt.cancelledAt = Date.now();
}

/** Forgets the attempt altogether: a later result is ignored. */
export function closeProviderSignIn(): void {
  attempt = null;
}

/** A code can only be exchanged with the verifier the sign-in left in the session store. */
export async function canExchangeCode(): Promise<boolean> {
  return live(attempt) && (await holdsPkceVerifier());
}
