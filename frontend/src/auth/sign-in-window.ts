// A provider sign-in this window started. The core's relay hands on whatever the browser posts to
// its local callback, so a relayed result is taken only while such a sign-in is open here: a page
// anywhere that posts a code or tokens cannot sign this window into an account of its choosing.
import { holdsPkceVerifier } from "../api/backend";
import { signInWithOAuth, type OAuthProvider } from "../api/account";

let armed = false;

export const isProviderSignInOpen = (): boolean => armed;

/** Opens the provider's sign-in in the browser and waits for its result from the relay. */
export async function startProviderSignIn(provider: OAuthProvider): Promise<boolean> {
  armed = true;
  try {
    const opened = await signInWithOAuth(provider);
    if (!opened) armed = false;
    return opened;
  } catch (err) {
    armed = false;
    throw err;
  }
}

/** The user gave up on the provider's sign-in; a late result is ignored. */
export function cancelProviderSignIn(): void {
  armed = false;
}

/** The relayed result was taken: a second one needs a new sign-in. */
export function closeProviderSignIn(): void {
  armed = false;
}

/** A code can only be exchanged with the verifier the sign-in left in the session store. */
export async function canExchangeCode(): Promise<boolean> {
  return armed && (await holdsPkceVerifier());
}
