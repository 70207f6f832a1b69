// The user-data store: the store file "user-data.bin", mirrored in memory, read synchronously
// and written in the background. Each page (window) has its own mirror.
import { errorText } from "./bridge";
import { boundedOpen, loadStore, type KeyValueStore } from "./store-plugin";

export const UDS_KEYS = {
  PROFILE: "user-profile-cache",
  APP_CONFIG: "supabase-app-config",
  GOALS: "supabase-goals",
  FREE_DAYS: "supabase-free-days",
  HOLIDAYS: "public-holidays-cache",
  REGION_OVERRIDE: "holiday-region-override",
  PENDING_DRAFTS: "pending-drafts-queue",
  DRAFTS_SET_ASIDE: "drafts-set-aside",
  CONFIG_QUEUE: "pending-config-queue",
  WORK_OWNER: "local-work-owner",
} as const;

export const USER_DATA_FILE = "user-data.bin";
export const STORE_TIMEOUT_MS = 10_000;
export const STORE_TIMEOUT_MESSAGE = "user-data-store-timeout";

type Reconcile = (stored: unknown, page: unknown) => unknown;

const sameJson = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b);

/**
 * The queues hold changes that exist nowhere else. When the page never read a queue from the
 * file (its hydration failed), what the page wrote is only its own additions: they are laid over
 * the stored queue instead of replacing it.
 */
const joinEntries: Reconcile = (stored, page) => {
  if (!Array.isArray(stored)) return page;
  const pageEntries = Array.isArray(page) ? page : [];
  return [...stored, ...pageEntries.filter((entry) => !stored.some((s) => sameJson(s, entry)))];
};
const RECONCILE: Partial<Record<string, Reconcile>> = {
  [UDS_KEYS.PENDING_DRAFTS]: joinEntries,
  [UDS_KEYS.DRAFTS_SET_ASIDE]: joinEntries,
  [UDS_KEYS.CONFIG_QUEUE]: (stored, page) => {
    if (!stored || typeof stored !== "object") return page;
    const s = stored as { goals?: unknown; freeDays?: Record<string, unknown> };
    const p = (page && typeof page === "object" ? page : {}) as { goals?: unknown; freeDays?: Record<string, unknown> };
    return {
      goals: p.goals ?? s.goals ?? null,
      freeDays: { ...(s.freeDays ?? {}), ...(p.freeDays ?? {}) },
    };
  },
};

export interface UserDataStoreOptions {
  open: () => Promise<KeyValueStore>;
  keys?: readonly string[];
  timeoutMs?: number;
}

export interface UserDataStore {
  ready: Promise<void>;
  get<T = unknown>(key: string): T | null;
  set(key: string, value: unknown): void;
  delete(key: string): void;
  clear(): void;
  /** Resolves once every background write requested so far has been tried. */
  flushed(): Promise<void>;
}

export function createUserDataStore({
  open,
  keys = Object.values(UDS_KEYS),
  timeoutMs = STORE_TIMEOUT_MS,
}: UserDataStoreOptions): UserDataStore {
  const mirror = new Map<string, string>();
  const parse = (text: string | undefined): unknown => {
    if (!text) return null;
    try {
      return JSON.parse(text);
    } catch {
      return null;
    }
  };
  // Lays the page's value of a queue over the value the file holds; true when the mirror changed.
  const mergeStored = (key: string, stored: unknown): boolean => {
    const reconcile = RECONCILE[key];
    if (!reconcile || typeof stored !== "string" || !mirror.has(key)) return false;
    const storedValue = parse(stored);
    if (storedValue === null) return false;
    const merged = JSON.stringify(reconcile(storedValue, parse(mirror.get(key))));
    if (merged === mirror.get(key)) return false;
    mirror.set(key, merged);
    return true;
  };
  // Keys whose file value this page has seen (read at hydration, or written/deleted by it since
  // it was read). A key outside it may hold data in the file that the mirror does not show.
  const known = new Set<string>();
  const pending = new Map<string, Promise<void>>();
  // Keys the page has set or deleted since it was loaded.
  const touched = new Set<string>();

  // Every access races the one open request against its own timer.
  const store = boundedOpen(open, timeoutMs, STORE_TIMEOUT_MESSAGE);

  // Makes the file's value for the key match the mirror. Runs after the previous flush of the
  // same key, so the file ends with the mirror's last value.
  const flushKey = async (key: string, action: "set" | "delete") => {
    const s = await store();
    if (action === "delete") {
      await s.delete(key);
      known.add(key);
      return;
    }
    // Only a queue must be read before it is written: its stored entries exist nowhere else.
    // Any other key is the page's value, and it reaches the file even while reads fail.
    if (RECONCILE[key] && !known.has(key)) {
      mergeStored(key, await s.get(key));
      known.add(key);
    }
    const text = mirror.get(key);
    if (text === undefined) await s.delete(key);
    else await s.set(key, text);
  };

  const schedule = (key: string, action: "set" | "delete") => {
    const previous = pending.get(key) ?? Promise.resolve();
    const next = previous.then(() =>
      flushKey(key, action).catch((err: unknown) => {
        console.warn(`[uds] ${action}('${key}') disk flush failed:`, errorText(err));
      }),
    );
    pending.set(key, next);
    void next.then(() => {
      if (pending.get(key) === next) pending.delete(key);
    });
  };

  const ready = (async () => {
    try {
      const s = await store();
      const read = await Promise.allSettled(keys.map(async (key) => [key, await s.get(key)] as const));
      // All or nothing: a hydration that failed for one key leaves the mirror as it was.
      const failed = read.find((r): r is PromiseRejectedResult => r.status === "rejected");
      if (failed) throw failed.reason;
      for (const result of read) {
        if (result.status !== "fulfilled") continue;
        const [key, value] = result.value;
        if (!touched.has(key)) {
          if (typeof value === "string") mirror.set(key, value);
        } else if (!known.has(key) && mergeStored(key, value)) {
          // The page wrote before the file was read: the merged value must reach the file too.
          schedule(key, "set");
        }
        known.add(key);
      }
      console.log(`[uds] hydrated — ${mirror.size} keys`);
    } catch (err) {
      console.warn("[uds] hydration failed (will fall back to null reads):", errorText(err));
    }
  })();

  return {
    ready,
    get<T>(key: string): T | null {
      return parse(mirror.get(key)) as T | null;
    },
    set(key, value) {
      touched.add(key);
      mirror.set(key, JSON.stringify(value ?? null));
      schedule(key, "set");
    },
    delete(key) {
      touched.add(key);
      mirror.delete(key);
      schedule(key, "delete");
    },
    clear() {
      for (const key of Object.values(UDS_KEYS)) this.delete(key);
    },
    async flushed() {
      await ready;
      await Promise.all([...pending.values()]);
    },
  };
}

// The page's store, opened once when this module is first evaluated.
const pageStore = createUserDataStore({
  open: () => loadStore(USER_DATA_FILE, { defaults: {}, autoSave: true }),
});

export const udsReady: Promise<void> = pageStore.ready;
export const udsGet = <T = unknown>(key: string): T | null => pageStore.get<T>(key);
export const udsSet = (key: string, value: unknown): void => pageStore.set(key, value);
export const udsDelete = (key: string): void => pageStore.delete(key);
