// The running timer shared across the user's devices through the backend's `active_timer` row:
// this window writes it from the timer bar and follows what the other devices write.
import type { QueryClient } from "@tanstack/react-query";
import { database, isoNow } from "../../api/backend";
import * as core from "../../api/commands";
import { QK } from "../../hooks/query-keys";
import { errorMessage } from "../../shared/helpers";
import type { EpochMs, TimerStateView } from "../../shared/types";

export interface ActiveTimerFields {
  is_running: boolean;
  jira_issue_key?: string | null;
  start_time?: string;
}

export type ActiveTimerRow = Record<string, unknown>;

/** A Jira issue key as Jira forms it: a project key, a hyphen and a number. */
export const ISSUE_KEY_PATTERN = /^[A-Z][A-Z0-9_]*-[0-9]+$/;

/** Earliest and latest start a shared row may carry: no timer began before 2000 or a day from now. */
const EARLIEST_START_MS = Date.UTC(2000, 0, 1);
const LATEST_AHEAD_MS = 86_400_000;

/** The start of a row as epoch ms, or null when it is missing, unreadable or out of reason. */
export function saneStart(value: unknown, now = Date.now()): EpochMs | null {
  if (typeof value !== "string") return null;
  const ms = Date.parse(value);
  if (!Number.isFinite(ms) || ms < EARLIEST_START_MS || ms > now + LATEST_AHEAD_MS) return null;
  return ms;
}

export const isIssueKey = (value: unknown): value is string =>
  typeof value === "string" && ISSUE_KEY_PATTERN.test(value);

/** Writes the row of the signed-in user; not awaited, not retried, not queued. */
export function publishActiveTimer(userId: string | null, fields: ActiveTimerFields): void {
  if (!userId) return;
  void Promise.resolve()
    .then(database)
    .then((db) => db.from("active_timer").upsert({ id: userId, updated_at: isoNow(), ...fields }, { onConflict: "id" }))
    .then(
      ({ error }) => {
        if (error) console.warn("[timer-sync] upsert failed:", error.message);
      },
      (err: unknown) => console.warn("[timer-sync] upsert failed:", errorMessage(err)),
    );
}

export async function fetchActiveTimer(userId: string): Promise<ActiveTimerRow | null> {
  // Zero or one row: a user who never ran a timer has none, which is no error.
  const { data, error } = await (await database()).from("active_timer").select("*").eq("id", userId).maybeSingle();
  if (error || !data) return null;
  return data as ActiveTimerRow;
}

/** What the shell needs to follow a row. */
export interface RemoteTimerContext {
  client: QueryClient;
  /** Stores the draft of a stopped ticketless timer, as the timer bar's stop does. */
  stopTicketless(): Promise<void>;
}

interface Remembered {
  issueKey: string;
  startMs: EpochMs;
}

/** When this computer first saw its running timer: the timer (issue and start) and the moment. */
interface FirstSeen {
  issueKey: string | null;
  startedAt: EpochMs;
  at: EpochMs;
}

/** Local storage's record of the running timer's first sighting, kept across starts of the program. */
export const TIMER_SEEN_KEY = "timer-first-seen";

function readFirstSeen(): FirstSeen | null {
  try {
    const value: unknown = JSON.parse(localStorage.getItem(TIMER_SEEN_KEY) ?? "null");
    if (!value || typeof value !== "object") return null;
    const { issueKey, startedAt, at } = value as Record<string, unknown>;
    if ((issueKey !== null && typeof issueKey !== "string") || typeof startedAt !== "number" || typeof at !== "number")
      return null;
    return { issueKey, startedAt, at };
  } catch {
    return null;
  }
}

function writeFirstSeen(seen: FirstSeen): void {
  try {
    localStorage.setItem(TIMER_SEEN_KEY, JSON.stringify(seen));
  } catch {
    // Without local storage the sighting lasts as long as the window.
  }
}

/**
 * Follows the shared row. Remembers the timer it last applied or published: a local timer that
 * is that very timer was saved by the device that switched away from it, so it ends without a
 * save before the new one starts. A row older than the local timer's last change is not applied.
 */
export class RemoteTimerFollower {
  private remembered: Remembered | null = null;
  /** When the local timer was last seen to end (epoch ms); rows written before it start nothing. */
  private localEndedAt = 0;
  private wasRunning = false;
  private firstSeen: FirstSeen | null = null;

  constructor(private readonly now: () => number = Date.now) {}

  /** Called with every timer-state answer the window sees. */
  observe(state: TimerStateView | undefined): void {
    const running = state?.isRunning ?? false;
    if (this.wasRunning && !running) this.localEndedAt = this.now();
    this.wasRunning = running;
    if (running && state) this.sighted(state);
  }

  /**
   * When this computer first saw the running timer (a moved start makes it a new one). A start can
   * lie far back (moved back, typed, sent by the extension), so it alone does not date the timer.
   */
  private sighted(state: TimerStateView): EpochMs | null {
    const { startedAt } = state;
    if (startedAt == null) return null;
    const issueKey = state.issueKey ?? null;
    const same = (seen: FirstSeen | null): seen is FirstSeen =>
      seen !== null && seen.issueKey === issueKey && seen.startedAt === startedAt;
    if (same(this.firstSeen)) return this.firstSeen.at;
    const stored = readFirstSeen();
    if (same(stored)) {
      this.firstSeen = stored;
    } else {
      this.firstSeen = { issueKey, startedAt, at: this.now() };
      writeFirstSeen(this.firstSeen);
    }
    return this.firstSeen.at;
  }

  /** The timer this window just started or assigned and wrote to the row. */
  rememberPublished(issueKey: string | null, startMs: EpochMs): void {
    this.remembered = issueKey ? { issueKey, startMs } : null;
  }

  forget(): void {
    this.remembered = null;
  }

  async apply(row: ActiveTimerRow, ctx: RemoteTimerContext): Promise<void> {
    const { client } = ctx;
    const local = client.getQueryData<TimerStateView>(QK.timerState);
    const localRunning = local?.isRunning ?? false;
    const writtenAt = typeof row.updated_at === "string" ? Date.parse(row.updated_at) : NaN;

    if (row.is_running === false) {
      if (!localRunning) return;
      // Written before the local timer started or was first seen here (it was started outside the
      // main window, maybe with a start moved back): the row describes an earlier timer.
      const since = Math.max(local?.startedAt ?? -Infinity, (local && this.sighted(local)) ?? -Infinity);
      if (Number.isFinite(writtenAt) && writtenAt < since) return;
      try {
        await core.stopTimerNoSave();
        this.remembered = null;
        await client.invalidateQueries({ queryKey: QK.timerState });
        await client.invalidateQueries({ queryKey: QK.allWorklogRanges });
      } catch (err) {
        console.warn("[timer-sync] stopTimerNoSave failed:", errorMessage(err));
      }
      return;
    }
    if (row.is_running !== true || row.jira_issue_key == null || row.start_time == null) return;
    const key = row.jira_issue_key;
    const startMs = saneStart(row.start_time, this.now());
    if (!isIssueKey(key) || startMs === null) {
      console.warn("[timer-sync] shared timer row ignored: its issue key or start is not valid");
      return;
    }
    if (localRunning && local?.issueKey === key) {
      await client.invalidateQueries({ queryKey: QK.timerState });
      return;
    }
    // A running row written before this computer's timer last ended must not start it again.
    if (Number.isFinite(writtenAt) && writtenAt <= this.localEndedAt) return;
    try {
      const issueId = await core.resolveIssueIdByKey(key);
      if (!issueId) {
        console.warn("[timer-sync] could not resolve issueId for", key);
        return;
      }
      if (localRunning && local) {
        const mine = this.remembered;
        if (!local.issueKey) await ctx.stopTicketless();
        else if (mine && mine.issueKey === local.issueKey && mine.startMs === local.startedAt)
          await core.stopTimerNoSave();
      }
      await core.startTimer(key, issueId, startMs);
      this.remembered = { issueKey: key, startMs };
      await client.invalidateQueries({ queryKey: QK.timerState });
    } catch (err) {
      console.warn("[timer-sync] startTimer (remote) failed:", errorMessage(err));
    }
  }
}
