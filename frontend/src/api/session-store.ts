// Where the account backend's client keeps its session and its PKCE verifier: the store file
// "auth-session.bin", with local storage as the fallback while that file cannot be used.
import { errorText } from "./bridge";
import { boundedOpen, loadStore, type KeyValueStore } from "./store-plugin";

export const AUTH_SESSION_FILE = "auth-session.bin";
export const SESSION_STORE_TIMEOUT_MS = 10_000;
export const SESSION_STORE_TIMEOUT = "store-timeout";

export interface SessionStorage {
  getItem(key: string): Promise<string | null>;
  setItem(key: string, value: string): Promise<void>;
  removeItem(key: string): Promise<void>;
}

const local = {
  get(key: string): string | null {
    try {
      return localStorage.getItem(key);
    } catch {
      return null;
    }
  },
  set(key: string, value: string): void {
    try {
      localStorage.setItem(key, value);
    } catch {
      // Local storage is only the fallback; a full or refused one leaves the store file's copy.
    }
  },
  remove(key: string): void {
    try {
      localStorage.removeItem(key);
    } catch {
      // As above.
    }
  },
};

export function createSessionStoreAdapter(
  open: () => Promise<KeyValueStore>,
  timeoutMs = SESSION_STORE_TIMEOUT_MS,
): SessionStorage {
  const store = boundedOpen(open, timeoutMs, SESSION_STORE_TIMEOUT);

  return {
    async getItem(key) {
      try {
        const value = await (await store()).get(key);
        if (typeof value === "string") return value;
        if (value !== undefined && value !== null) return JSON.stringify(value);
        return local.get(key);
      } catch (err) {
        console.warn(`[auth] session store read of '${key}' failed, using local storage:`, errorText(err));
        return local.get(key);
      }
    },
    // The value holds the refresh token: it goes to local storage only while the store file
    // cannot take it, and the fallback copy is removed as soon as a store write succeeds.
    async setItem(key, value) {
      try {
        await (await store()).set(key, value);
        local.remove(key);
        console.log(`[auth] session store wrote '${key}' (${value.length} chars)`);
      } catch (err) {
        local.set(key, value);
        console.warn(`[auth] session store write of '${key}' failed, kept in local storage:`, errorText(err));
      }
    },
    async removeItem(key) {
      local.remove(key);
      try {
        await (await store()).delete(key);
      } catch {
        // Nothing to keep: a value the file still holds is overwritten by the next sign-in.
      }
    },
  };
}

let pageAdapter: SessionStorage | null = null;

/** The page's adapter; the store file is opened on first use and shared by every later use. */
export function sessionStoreAdapter(): SessionStorage {
  pageAdapter ??= createSessionStoreAdapter(() => loadStore(AUTH_SESSION_FILE, { defaults: {}, autoSave: true }));
  return pageAdapter;
}
