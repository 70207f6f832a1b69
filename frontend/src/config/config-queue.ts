// Goal and free-day changes waiting for the account backend, kept in the user-data store.
import { database, isRefusedForGood, sessionUserId } from "../api/backend";
import { UDS_KEYS, udsGet, udsSet } from "../api/uds";

export interface GoalsChange {
  dailyHours?: number;
  workingDays?: number;
  updatedAt: string;
}

export interface ConfigQueue {
  goals: GoalsChange | null;
  freeDays: Record<string, "add" | "remove">;
}

export function readConfigQueue(): ConfigQueue {
  const q = udsGet<Partial<ConfigQueue>>(UDS_KEYS.CONFIG_QUEUE);
  return { goals: q?.goals ?? null, freeDays: { ...(q?.freeDays ?? {}) } };
}

export const writeConfigQueue = (queue: ConfigQueue): void => udsSet(UDS_KEYS.CONFIG_QUEUE, queue);

export function queueGoalsChange(fields: Omit<GoalsChange, "updatedAt">, updatedAt: string): void {
  const q = readConfigQueue();
  writeConfigQueue({ ...q, goals: { ...(q.goals ?? {}), ...fields, updatedAt } });
}

export function queueFreeDayChange(day: string, op: "add" | "remove"): void {
  const q = readConfigQueue();
  // A day holds one entry, the last operation; it moves to the end of the order.
  const { [day]: _previous, ...rest } = q.freeDays;
  writeConfigQueue({ ...q, freeDays: { ...rest, [day]: op } });
}

export const hasPendingGoals = (): boolean => readConfigQueue().goals !== null;
export const hasPendingFreeDays = (): boolean => Object.keys(readConfigQueue().freeDays).length > 0;
export const hasPendingConfig = (): boolean => hasPendingGoals() || hasPendingFreeDays();

/** Sent in this window when the backend refuses a queued free-day change for good. */
export const FREE_DAY_REFUSED_EVENT = "config:free-day-refused";
export interface FreeDayRefusal {
  day: string;
  op: "add" | "remove";
  message: string;
}

let flushing = false;
let queuedWhileFlushing = false;

/**
 * Sends what waits; true when nothing is left waiting afterwards. A change queued while a flush
 * is on its way is sent by a second flush as soon as the first one has been answered, not at the
 * next periodic check.
 */
export async function flushConfigQueue(): Promise<boolean> {
  if (flushing) {
    queuedWhileFlushing = true;
    return !hasPendingConfig();
  }
  if (!hasPendingConfig()) return true;
  flushing = true;
  let answered = false;
  try {
    answered = await sendQueued();
    return answered && !hasPendingConfig();
  } finally {
    flushing = false;
    const again = queuedWhileFlushing && answered && hasPendingConfig();
    queuedWhileFlushing = false;
    if (again) void flushConfigQueue();
  }
}

/** One pass over the queue; true when every send was answered (sent, or refused for good). */
async function sendQueued(): Promise<boolean> {
  try {
    const uid = await sessionUserId().catch(() => null);
    if (!uid) return false;
    const goals = readConfigQueue().goals;
    if (goals) {
      const row: Record<string, unknown> = { id: uid, updated_at: goals.updatedAt };
      if (goals.dailyHours !== undefined) row.daily_hours = goals.dailyHours;
      if (goals.workingDays !== undefined) row.working_days = goals.workingDays;
      const { error } = await (await database()).from("goals").upsert(row, { onConflict: "id" });
      if (error) return false;
      const now = readConfigQueue();
      if (now.goals?.updatedAt === goals.updatedAt) writeConfigQueue({ ...now, goals: null });
    }
    for (const [day, op] of Object.entries(readConfigQueue().freeDays)) {
      const { error, status } =
        op === "add"
          ? await (await database()).from("free_days").upsert({ user_id: uid, day }, { onConflict: "user_id,day" })
          : await (await database()).from("free_days").delete().eq("user_id", uid).eq("day", day);
      // Unreachable or failing: everything waits for the next flush. Refused (a 4xx answer): that
      // change is dropped and announced, so the calendar can undo it on screen, and the others go on.
      if (error && !isRefusedForGood(error, status)) return false;
      const now = readConfigQueue();
      if (now.freeDays[day] === op) {
        const { [day]: _sent, ...rest } = now.freeDays;
        writeConfigQueue({ ...now, freeDays: rest });
        if (error) {
          const detail: FreeDayRefusal = { day, op, message: error.message };
          console.warn(`[config] free day ${op} refused:`, error.message);
          window.dispatchEvent(new CustomEvent(FREE_DAY_REFUSED_EVENT, { detail }));
        }
      }
    }
    return true;
  } catch (err) {
    console.warn("[config] flush failed:", err instanceof Error ? err.message : String(err));
    return false;
  }
}
