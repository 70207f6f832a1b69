// Sign-in and profile operations of the account backend. Logs carry user ids, e-mail addresses
// and lengths, never a password, one-time code or token.
import type { AuthChangeEvent, Session, User } from "@supabase/auth-js";
import type { Profile } from "../shared/types";
import { backend, database, isoNow } from "./backend";
import { UDS_KEYS, udsDelete, udsGet, udsSet } from "./uds";
import { openUrl } from "./commands";

export const OAUTH_REDIRECT = "http://127.0.0.1:27420/auth/callback";
export type OAuthProvider = "google" | "apple";

const fail = (error: { message: string }): never => {
  throw new Error(error.message);
};

export async function bootstrapSession(): Promise<{ session: Session | null; user: User | null }> {
  try {
    const { data, error } = await backend().auth.getSession();
    if (error) throw error;
    return { session: data.session, user: data.session?.user ?? null };
  } catch (err) {
    console.warn("[auth] bootstrapSession error:", err instanceof Error ? err.message : String(err));
    return { session: null, user: null };
  }
}

export function subscribeToAuthChanges(handler: (event: AuthChangeEvent, session: Session | null) => void): () => void {
  const { data } = backend().auth.onAuthStateChange(handler);
  return () => data.subscription.unsubscribe();
}

/** Asks the backend who the token belongs to; the only confirmation of a session built locally. */
export async function confirmUser(accessToken?: string): Promise<User | null> {
  const { data, error } = await backend().auth.getUser(accessToken);
  if (error || !data.user) return null;
  return data.user;
}

export async function signInWithEmail(email: string, password: string) {
  const { data, error } = await backend().auth.signInWithPassword({ email, password });
  if (error) fail(error);
  return { user: data.user, session: data.session };
}

export async function signUpWithEmail(email: string, phone: string, password: string) {
  console.log("[auth] signUp:", email);
  const { data, error } = await backend().auth.signUp({ email, password, options: { data: { phone } } });
  console.log("[auth] signUp result:", {
    error: error?.message ?? null,
    userId: data.user?.id ?? null,
    email: data.user?.email ?? null,
    confirmationSentAt: data.user?.confirmation_sent_at ?? null,
    emailConfirmedAt: data.user?.email_confirmed_at ?? null,
    identities: data.user?.identities?.length ?? 0,
  });
  if (error) fail(error);
  return { user: data.user, session: data.session };
}

export async function sendPasswordResetCode(email: string): Promise<void> {
  const { error } = await backend().auth.resetPasswordForEmail(email);
  if (error) fail(error);
}

export async function resendVerificationEmail(email: string): Promise<void> {
  const { error } = await backend().auth.resend({ type: "signup", email });
  if (error) fail(error);
}

async function verifyOtp(email: string, code: string, type: "signup" | "recovery") {
  const token = code.trim();
  console.log(`[auth] verify ${type} code (${token.length} digits) for`, email);
  const { data, error } = await backend().auth.verifyOtp({ email, token, type });
  if (error) fail(error);
  return { user: data.user, session: data.session };
}
export const verifySignupOtp = (email: string, code: string) => verifyOtp(email, code, "signup");
export const verifyRecoveryOtp = (email: string, code: string) => verifyOtp(email, code, "recovery");

/** Opens the provider's sign-in in the browser; its result comes back through the core's relay. */
export async function signInWithOAuth(provider: OAuthProvider, redirectTo: string = OAUTH_REDIRECT): Promise<boolean> {
  const { data, error } = await backend().auth.signInWithOAuth({
    provider,
    options: {
      redirectTo,
      skipBrowserRedirect: true,
      ...(provider === "google" ? { queryParams: { access_type: "offline", prompt: "select_account" } } : {}),
    },
  });
  if (error) {
    console.warn("[sso] signInWithOAuth error:", error.message);
    fail(error);
  }
  if (!data.url) {
    console.warn("[sso] the backend answered no sign-in address");
    return false;
  }
  console.log("[sso] opening", data.url.slice(0, 120));
  await openUrl(data.url);
  return true;
}

export async function signOut(): Promise<void> {
  try {
    const { error } = await backend().auth.signOut();
    if (error) console.warn("[auth] signOut error:", error.message);
  } catch (err) {
    console.warn("[auth] signOut error:", err instanceof Error ? err.message : String(err));
  }
}

// ---- profiles ----

const NO_ROW = "PGRST116";

export async function fetchProfile(userId: string): Promise<Profile | null> {
  const { data, error } = await (await database()).from("profiles").select("*").eq("id", userId).single();
  if (error) {
    if (error.code !== NO_ROW) console.warn("[auth] fetchProfile error:", error.message);
    return null;
  }
  return data as Profile;
}

async function upsertProfile(row: Record<string, unknown>, what: string): Promise<Profile> {
  const { data, error } = await (await database()).from("profiles").upsert(row, { onConflict: "id" }).select().single();
  if (error) {
    console.warn(`[auth] ${what} error:`, error.message);
    fail(error);
  }
  return data as Profile;
}

export const createProfile = (userId: string, fullName: string, phone: string) =>
  upsertProfile({ id: userId, full_name: fullName, phone }, "createProfile");

export const updateProfile = (userId: string, fields: { full_name?: string; phone?: string }) =>
  upsertProfile({ id: userId, ...fields, updated_at: isoNow() }, "updateProfile");

export const readCachedProfile = (): Profile | null => udsGet<Profile>(UDS_KEYS.PROFILE);
export const writeCachedProfile = (profile: Profile): void => udsSet(UDS_KEYS.PROFILE, profile);
export const clearCachedProfile = (): void => udsDelete(UDS_KEYS.PROFILE);
