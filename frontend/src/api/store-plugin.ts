// Client of the framework's key-value store plugin: one store file per handle, opened with
// defaults and automatic saving. Only the commands the permission set grants are used (load,
// get, set, delete, save); a whole-store read such as "entries" is refused for the pages.
import { invoke } from "./bridge";

export interface KeyValueStore {
  /** The stored value, or undefined when the key is absent. */
  get(key: string): Promise<unknown>;
  set(key: string, value: unknown): Promise<void>;
  delete(key: string): Promise<void>;
  save(): Promise<void>;
}

export interface StoreOptions {
  defaults: Record<string, unknown>;
  autoSave: boolean;
}

function asResourceId(answer: unknown): number {
  if (typeof answer === "number" && Number.isInteger(answer)) return answer;
  if (answer && typeof answer === "object" && typeof (answer as { rid?: unknown }).rid === "number") {
    return (answer as { rid: number }).rid;
  }
  throw new Error("the store plugin answered no store handle");
}

/** The plugin answers a read as {value, exists}. */
function readAnswer(answer: unknown): unknown {
  if (answer && typeof answer === "object" && "exists" in answer) {
    const { value, exists } = answer as { value?: unknown; exists?: unknown };
    return exists === true ? value : undefined;
  }
  throw new Error("the store plugin answered a read without `exists`");
}

export async function loadStore(path: string, options: StoreOptions): Promise<KeyValueStore> {
  const rid = asResourceId(
    await invoke("plugin:store|load", { path, defaults: options.defaults, autoSave: options.autoSave }),
  );
  return {
    get: async (key) => readAnswer(await invoke("plugin:store|get", { rid, key })),
    set: async (key, value) => {
      await invoke("plugin:store|set", { rid, key, value });
    },
    delete: async (key) => {
      await invoke("plugin:store|delete", { rid, key });
    },
    save: async () => {
      await invoke("plugin:store|save", { rid });
    },
  };
}

/**
 * One open request shared by every use of a store file; each use waits for it at most
 * `timeoutMs` and then fails with `message` (a later use waits again on the same open).
 */
export function boundedOpen(
  open: () => Promise<KeyValueStore>,
  timeoutMs: number,
  message: string,
): () => Promise<KeyValueStore> {
  const opening = open();
  opening.catch(() => undefined);
  return () => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const timeout = new Promise<never>((_, reject) => {
      timer = setTimeout(() => reject(new Error(message)), timeoutMs);
    });
    return Promise.race([opening, timeout]).finally(() => clearTimeout(timer));
  };
}
