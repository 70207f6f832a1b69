// Which account the local work belongs to: the Jira connection in the core (and the writes it
// queues) and the offline queues of drafts and settings. Another account never uses them.
import { forgetConfig, getPendingWritesSummary, holdPendingWrites } from "../api/commands";
import { UDS_KEYS, udsDelete, udsGet, udsSet } from "../api/uds";
import { hasPendingConfig } from "../config/config-queue";
import { getPendingDraftCount, readSetAsideDrafts } from "../offline/draft-queue";

export interface WorkOwner {
  userId: string;
  email: string | null;
}

export function readWorkOwner(): WorkOwner | null {
  const owner = udsGet<Partial<WorkOwner>>(UDS_KEYS.WORK_OWNER);
  if (!owner || typeof owner.userId !== "string" || owner.userId === "") return null;
  return { userId: owner.userId, email: typeof owner.email === "string" ? owner.email : null };
}

/** The local work of another account than `userId`, or null when it is theirs or nobody's. */
export function foreignWorkOwner(userId: string): WorkOwner | null {
  const owner = readWorkOwner();
  return owner && owner.userId !== userId ? owner : null;
}

/** Records the signed-in user as the owner, unless another account's work waits. */
export function claimLocalWork(user: { id: string; email?: string | null }): boolean {
  if (foreignWorkOwner(user.id)) return false;
  udsSet(UDS_KEYS.WORK_OWNER, { userId: user.id, email: user.email ?? null });
  // The owner is signed in: the core's writes held for them go out now.
  holdPendingWrites(false).catch((err: unknown) => console.warn("[auth] held writes not released:", err));
  return true;
}

/**
 * The core keeps its queued writes for their account and sends none of them until that account
 * signs in again or they are discarded (the hold outlives a restart).
 */
export const holdWorkForOwner = (): Promise<void> =>
  holdPendingWrites(true).then(
    () => undefined,
    (err: unknown) => console.warn("[auth] queued writes not held:", err),
  );

/** Nothing local is anyone's any more (it was sent, discarded or forgotten). */
export function releaseLocalWork(): void {
  udsDelete(UDS_KEYS.WORK_OWNER);
}

/** Changes on this computer not yet sent: queued Jira writes, drafts, and settings (one change). */
export async function countUnsentChanges(): Promise<number> {
  const writes = await getPendingWritesSummary().then(
    (s) => s.count,
    () => 0,
  );
  return writes + getPendingDraftCount() + readSetAsideDrafts().length + (hasPendingConfig() ? 1 : 0);
}

/** Drops every unsent change of this computer: the core's queue with its connection, and both queues. */
export async function discardUnsentChanges(): Promise<void> {
  await forgetConfig(true);
  udsDelete(UDS_KEYS.PENDING_DRAFTS);
  udsDelete(UDS_KEYS.DRAFTS_SET_ASIDE);
  udsDelete(UDS_KEYS.CONFIG_QUEUE);
  releaseLocalWork();
}

/** Whether a queue of the front end still holds something. */
export const frontQueuesHoldWork = (): boolean =>
  getPendingDraftCount() > 0 || readSetAsideDrafts().length > 0 || hasPendingConfig();
