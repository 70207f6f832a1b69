// The page's one client of the account backend. Its session lives in the session store adapter;
// the client never reads a session out of the page address and never logs. Its sign-in part is
// made at once; its database and row-change parts (backend-database.ts) are loaded on first use.
import { GoTrueClient } from "@supabase/auth-js";
import type { BackendDatabase } from "./backend-database";
import { sessionStoreAdapter, type SessionStorage } from "./session-store";

export interface BackendSettings {
  url: string;
  key: string;
  /** The local account backend of this computer (backend/local/), which has no provider sign-in. */
  local?: boolean;
}

/** Build-time configuration of the front end, never user input. */
export function buildBackendSettings(): BackendSettings {
  return {
    url: import.meta.env.VITE_QUILLO_BACKEND_URL ?? "https://backend.invalid",
    key: import.meta.env.VITE_QUILLO_BACKEND_KEY ?? "public-anon-key",
    local: import.meta.env.VITE_QUILLO_LOCAL_BACKEND === "true",
  };
}

/** What the login screen says instead of waiting for a provider's sign-in that the local backend cannot end. */
export const LOCAL_PROVIDER_SIGN_IN_TEXT =
  "Sign-in with Google or Apple needs a hosted account backend. This Quillo uses the local one on this computer: sign in or create an account with your e-mail instead.";

/** The client's storage key; the PKCE verifier of a provider sign-in sits under it plus "-code-verifier". */
export const SESSION_STORAGE_KEY = "quillo-auth";
export const PKCE_VERIFIER_KEY = `${SESSION_STORAGE_KEY}-code-verifier`;

export interface BackendClient {
  /** Sign-in, session and user operations. */
  readonly auth: GoTrueClient;
  /** The tables, remote procedures and row-change channels; loaded and made on the first call. */
  database(): Promise<BackendDatabase>;
}

const storages = new WeakMap<BackendClient, SessionStorage>();

export function createBackendClient(settings: BackendSettings, storage: SessionStorage): BackendClient {
  const base = new URL(settings.url.endsWith("/") ? settings.url : `${settings.url}/`);
  const at = (path: string) => new URL(path, base).href;
  const auth = new GoTrueClient({
    url: at("auth/v1"),
    headers: { Authorization: `Bearer ${settings.key}`, apikey: settings.key },
    storage,
    storageKey: SESSION_STORAGE_KEY,
    autoRefreshToken: true,
    persistSession: true,
    detectSessionInUrl: false,
    flowType: "pkce",
    debug: false,
  });
  let made: Promise<BackendDatabase> | undefined;
  const addresses = { rest: at("rest/v1"), realtime: at("realtime/v1").replace(/^http/, "ws"), key: settings.key };
  const client: BackendClient = {
    auth,
    database: () =>
      (made ??= import("./backend-database").then(
        (m) => m.createBackendDatabase(addresses, auth),
        (err: unknown) => {
          // A part that failed to load is asked for again by the next call.
          made = undefined;
          throw err;
        },
      )),
  };
  storages.set(client, storage);
  return client;
}

/** Whether the page's client holds the PKCE verifier of a provider sign-in it started. */
export async function holdsPkceVerifier(): Promise<boolean> {
  return (await readPkceVerifier()) !== null;
}

/** The verifier of the open provider sign-in, or null. */
export async function readPkceVerifier(): Promise<string | null> {
  const value = await storages.get(backend())?.getItem(PKCE_VERIFIER_KEY);
  return typeof value === "string" && value.length > 0 ? value : null;
}

/** Puts a verifier back after an exchange that the backend refused. */
export async function restorePkceVerifier(value: string): Promise<void> {
  await storages.get(backend())?.setItem(PKCE_VERIFIER_KEY, value);
}

const slot = globalThis as typeof globalThis & { __quilloSupabase?: BackendClient };

/** The page's client, created on first use and kept in the page's global object. */
export function backend(): BackendClient {
  if (slot.__quilloSupabase) return slot.__quilloSupabase;
  slot.__quilloSupabase = createBackendClient(buildBackendSettings(), sessionStoreAdapter());
  return slot.__quilloSupabase;
}

/** The page's client's tables, procedures and channels (loaded on the first call). */
export const database = (): Promise<BackendDatabase> => backend().database();

/** Puts a client in the page's slot (tests point it at the fake backend). */
export function setBackendClient(client: BackendClient | undefined): void {
  slot.__quilloSupabase = client;
}

export const NOT_SIGNED_IN = "Not signed in";

/** The signed-in user's id from the client's current session, or the error "Not signed in". */
export async function sessionUserId(): Promise<string> {
  const { data, error } = await backend().auth.getSession();
  const id = data?.session?.user?.id;
  if (error || !id) throw new Error(NOT_SIGNED_IN);
  return id;
}

/** ISO 8601 UTC text with milliseconds and "Z", as every timestamp written to the backend. */
export const isoNow = (ms: number = Date.now()): string => new Date(ms).toISOString();

const NETWORK_WORDS = ["fetch", "network", "offline", "failed to fetch", "load failed", "typeerror", "aborterror"];

/** Whether a failure of the account backend means it could not be reached. */
export function isNetworkError(error: unknown): boolean {
  if (error instanceof TypeError) return true;
  const text =
    error && typeof error === "object" && "message" in error && (error as { message: unknown }).message
      ? String((error as { message: unknown }).message)
      : String(error);
  const lower = text.toLowerCase();
  return NETWORK_WORDS.some((w) => lower.includes(w));
}

/** The HTTP status a backend failure carries (0 when it carries none, as when nothing answered). */
export function backendStatus(error: unknown): number {
  const status = error && typeof error === "object" && "status" in error ? (error as { status: unknown }).status : 0;
  return typeof status === "number" ? status : 0;
}

/** Gives a backend client's error the status of its answer, so that callers can classify it. */
export const withStatus = <E>(error: E, status: number): E =>
  error && typeof error === "object" ? Object.assign(error, { status }) : error;

/**
 * A write the backend answered and will not take, as opposed to one it could not take now: not
 * reached, signed out or expired (401), timed out (408) or busy (429). Sending it again changes nothing.
 */
export function isRefusedForGood(error: unknown, status: number = backendStatus(error)): boolean {
  return !isNetworkError(error) && status >= 400 && status < 500 && status !== 401 && status !== 408 && status !== 429;
}
