// The offline draft queue: draft changes kept in the user-data store until the account backend
// takes them, shown merged with the backend's drafts in the meantime.
import { isRefusedForGood } from "../api/backend";
import { UDS_KEYS, udsGet, udsReady, udsSet } from "../api/uds";
import { errorMessage } from "../shared/helpers";
import type { DraftDto, EpochMs } from "../shared/types";

export const PENDING_PREFIX = "pending:";
export const CHANGED_EVENT = "pending-drafts-changed";
/** Fired after a flush that set entries aside; its detail is the list of what it set aside. */
export const SET_ASIDE_EVENT = "pending-drafts-set-aside";

export interface DraftValues {
  startedAtMs: EpochMs;
  durationSec: number;
  comment: string | null;
}

/** An edit of a draft: no comment given leaves it as it is, null clears it. */
export type DraftEdit = Omit<DraftValues, "comment"> & { comment?: string | null };

export type DraftQueueEntry =
  | ({ kind: "create"; clientId: string } & DraftValues & { queuedAt: EpochMs })
  | ({ kind: "update"; targetId: string } & DraftEdit & { queuedAt: EpochMs })
  | { kind: "delete"; targetId: string; queuedAt: EpochMs };

/** A queued change the backend refused for good: kept out of the queue's way, with the reason. */
export interface SetAsideDraft {
  entry: DraftQueueEntry;
  reason: string;
  setAsideAt: EpochMs;
}

export type MergedSyncState = "synced" | "pending_create" | "pending_update";

/** What a flush sends to the account backend; the drafts API in the page, a recorder in tests. */
export interface DraftBackend {
  createDraft(values: DraftValues): Promise<DraftDto>;
  updateDraft(id: string, values: Partial<DraftValues>): Promise<void>;
  deleteDraft(id: string): Promise<void>;
}

export const isPendingId = (id: string): boolean => id.startsWith(PENDING_PREFIX);
const clientIdOf = (pendingId: string) => pendingId.slice(PENDING_PREFIX.length);

export function makeClientId(): string {
  const c = globalThis.crypto;
  if (c && typeof c.randomUUID === "function") return c.randomUUID();
  return `${Date.now()}-${Math.round(performance.now())}`;
}

export function readQueue(): DraftQueueEntry[] {
  const q = udsGet<DraftQueueEntry[]>(UDS_KEYS.PENDING_DRAFTS);
  return Array.isArray(q) ? q : [];
}

function announce(length: number): void {
  window.dispatchEvent(new CustomEvent(CHANGED_EVENT, { detail: length }));
}

function writeQueue(queue: DraftQueueEntry[]): void {
  udsSet(UDS_KEYS.PENDING_DRAFTS, queue);
  announce(queue.length);
}

export const getPendingDraftCount = (): number => readQueue().length;

export function readSetAsideDrafts(): SetAsideDraft[] {
  const kept = udsGet<SetAsideDraft[]>(UDS_KEYS.DRAFTS_SET_ASIDE);
  return Array.isArray(kept) ? kept : [];
}

const writeSetAside = (kept: SetAsideDraft[]) => udsSet(UDS_KEYS.DRAFTS_SET_ASIDE, kept);

/** The set-aside create of a pending id, taken out of the list (the user changed or removed it). */
function takeSetAsideCreate(clientId: string): Extract<DraftQueueEntry, { kind: "create" }> | null {
  const kept = readSetAsideDrafts();
  const i = kept.findIndex((k) => k.entry.kind === "create" && k.entry.clientId === clientId);
  if (i < 0) return null;
  const [taken] = kept.splice(i, 1);
  writeSetAside(kept);
  return taken.entry as Extract<DraftQueueEntry, { kind: "create" }>;
}

/**
 * Backend ids of drafts whose queued create this page has flushed, by client id. A view may still
 * show the pending id until it refetches; a change made under that id then reaches the new row.
 */
const flushedIds = new Map<string, string>();

const pendingDto = (e: Extract<DraftQueueEntry, { kind: "create" }>): DraftDto => ({
  id: PENDING_PREFIX + e.clientId,
  startedAtMs: e.startedAtMs,
  durationSec: e.durationSec,
  comment: e.comment,
  createdAt: e.queuedAt,
});

export function enqueueCreate(values: DraftValues): DraftDto {
  const entry = {
    kind: "create" as const,
    clientId: makeClientId(),
    startedAtMs: values.startedAtMs,
    durationSec: values.durationSec,
    comment: values.comment ?? null,
    queuedAt: Date.now(),
  };
  writeQueue([...readQueue(), entry]);
  return pendingDto(entry);
}

/** The backend id a change of this id goes to, or null for a draft only the queue holds. */
function backendTarget(id: string): string | null {
  return isPendingId(id) ? (flushedIds.get(clientIdOf(id)) ?? null) : id;
}

/** The comment after an edit of one that was `before`. */
const editedComment = (before: string | null, edit: string | null | undefined): string | null =>
  edit === undefined ? before : edit;

export function enqueueUpdate(id: string, values: DraftEdit): void {
  const queue = readQueue();
  if (isPendingId(id)) {
    const clientId = clientIdOf(id);
    const i = queue.findIndex((e) => e.kind === "create" && e.clientId === clientId);
    if (i >= 0) {
      const e = queue[i] as Extract<DraftQueueEntry, { kind: "create" }>;
      queue[i] = {
        ...e,
        startedAtMs: values.startedAtMs,
        durationSec: values.durationSec,
        comment: editedComment(e.comment, values.comment),
      };
      writeQueue(queue);
      return;
    }
    // A draft the backend refused, edited by the user: the new values are sent again with the queue.
    const refused = takeSetAsideCreate(clientId);
    if (refused) {
      writeQueue([
        ...queue,
        {
          ...refused,
          startedAtMs: values.startedAtMs,
          durationSec: values.durationSec,
          comment: editedComment(refused.comment, values.comment),
        },
      ]);
      return;
    }
  }
  const targetId = backendTarget(id);
  if (targetId === null) return;
  const i = queue.findIndex((e) => e.kind === "update" && e.targetId === targetId);
  // A waiting update given no comment keeps the one it carries.
  const waiting = i >= 0 ? (queue[i] as Extract<DraftQueueEntry, { kind: "update" }>).comment : undefined;
  const comment = values.comment === undefined ? waiting : values.comment;
  const entry: DraftQueueEntry = {
    kind: "update",
    targetId,
    startedAtMs: values.startedAtMs,
    durationSec: values.durationSec,
    ...(comment === undefined ? {} : { comment }),
    queuedAt: Date.now(),
  };
  if (i >= 0) queue[i] = entry;
  else queue.push(entry);
  writeQueue(queue);
}

export function enqueueDelete(id: string): void {
  const queue = readQueue();
  if (isPendingId(id)) {
    const clientId = clientIdOf(id);
    const i = queue.findIndex((e) => e.kind === "create" && e.clientId === clientId);
    if (i >= 0) {
      queue.splice(i, 1);
      writeQueue(queue);
      return;
    }
    if (takeSetAsideCreate(clientId)) return;
  }
  const targetId = backendTarget(id);
  if (targetId === null) return;
  const kept = queue.filter((e) => !(e.kind === "update" && e.targetId === targetId));
  if (!kept.some((e) => e.kind === "delete" && e.targetId === targetId))
    kept.push({ kind: "delete", targetId, queuedAt: Date.now() });
  writeQueue(kept);
}

/** Whether a create has already reached the backend: its twin row is less than a second apart. */
const MATCH_WINDOW_MS = 1000;

export function mergeDrafts(backend: DraftDto[]): { draft: DraftDto; syncState: MergedSyncState }[] {
  const merged = new Map<string, { draft: DraftDto; syncState: MergedSyncState }>();
  for (const d of backend) merged.set(d.id, { draft: d, syncState: "synced" });
  const matched = new Set<DraftDto>();
  for (const e of readQueue()) {
    if (e.kind === "create") {
      const twin = backend.find(
        (d) =>
          !matched.has(d) &&
          d.durationSec === e.durationSec &&
          (d.comment ?? null) === (e.comment ?? null) &&
          Math.abs(d.startedAtMs - e.startedAtMs) < MATCH_WINDOW_MS,
      );
      if (twin) matched.add(twin);
      else merged.set(PENDING_PREFIX + e.clientId, { draft: pendingDto(e), syncState: "pending_create" });
    } else if (e.kind === "update") {
      const m = merged.get(e.targetId);
      if (m) {
        m.draft = {
          ...m.draft,
          startedAtMs: e.startedAtMs,
          durationSec: e.durationSec,
          comment: editedComment(m.draft.comment, e.comment),
        };
        if (m.syncState !== "pending_create") m.syncState = "pending_update";
      }
    } else {
      merged.delete(e.targetId);
    }
  }
  // A create the backend refused stays on screen, so the user can change or remove it.
  for (const k of readSetAsideDrafts())
    if (k.entry.kind === "create")
      merged.set(PENDING_PREFIX + k.entry.clientId, { draft: pendingDto(k.entry), syncState: "pending_create" });
  return [...merged.values()];
}

const sameEntry = (a: DraftQueueEntry, b: DraftQueueEntry) =>
  a.kind === b.kind &&
  a.queuedAt === b.queuedAt &&
  (a.kind === "create" ? a.clientId === (b as typeof a).clientId : a.targetId === (b as typeof a).targetId);

/**
 * Takes the flushed entry out of the queue as it stands after the backend call. A create whose
 * pending draft was edited meanwhile becomes an update of the new row; one deleted meanwhile
 * becomes a delete of it, so the row the call just made does not outlive the user's change.
 */
function settle(sent: DraftQueueEntry, createdId: string | null): void {
  const queue = readQueue();
  const i = queue.findIndex((e) => sameEntry(e, sent));
  if (sent.kind === "create" && createdId !== null) {
    if (i < 0) {
      queue.push({ kind: "delete", targetId: createdId, queuedAt: Date.now() });
    } else {
      const now = queue[i] as Extract<DraftQueueEntry, { kind: "create" }>;
      const edited =
        now.startedAtMs !== sent.startedAtMs || now.durationSec !== sent.durationSec || now.comment !== sent.comment;
      if (edited)
        queue[i] = {
          kind: "update",
          targetId: createdId,
          startedAtMs: now.startedAtMs,
          durationSec: now.durationSec,
          comment: now.comment,
          queuedAt: Date.now(),
        };
      else queue.splice(i, 1);
    }
  } else if (i >= 0) {
    queue.splice(i, 1);
  }
  udsSet(UDS_KEYS.PENDING_DRAFTS, queue);
}

/**
 * Moves a refused entry, as the queue holds it now (an edit made meanwhile included), out of the
 * queue into the set-aside list. One changed or cancelled while it was in flight is not kept.
 */
function setAside(sent: DraftQueueEntry, reason: string): SetAsideDraft | null {
  const queue = readQueue();
  const i = queue.findIndex((e) => sameEntry(e, sent));
  if (i < 0) return null;
  const [entry] = queue.splice(i, 1);
  udsSet(UDS_KEYS.PENDING_DRAFTS, queue);
  const kept: SetAsideDraft = { entry, reason, setAsideAt: Date.now() };
  writeSetAside([...readSetAsideDrafts(), kept]);
  return kept;
}

let flushing = false;

/**
 * Sends the queue in order; true when at least one entry was applied and removed. A failure that
 * may pass (no answer, signed out, busy) stops the flush and keeps the entry first; an entry the
 * backend refuses for good is set aside and announced, and the entries behind it go on.
 */
export async function flushDraftQueue(api: DraftBackend): Promise<boolean> {
  if (flushing) return false;
  flushing = true;
  let applied = false;
  const setAsideNow: SetAsideDraft[] = [];
  try {
    for (;;) {
      const head = readQueue()[0];
      if (!head) break;
      let createdId: string | null = null;
      let called = true;
      try {
        if (head.kind === "create") {
          const row = await api.createDraft({
            startedAtMs: head.startedAtMs,
            durationSec: head.durationSec,
            comment: head.comment,
          });
          createdId = row.id;
          flushedIds.set(head.clientId, row.id);
        } else if (head.kind === "update") {
          const target = backendTarget(head.targetId);
          called = target !== null;
          if (target !== null)
            await api.updateDraft(target, {
              startedAtMs: head.startedAtMs,
              durationSec: head.durationSec,
              ...(head.comment === undefined ? {} : { comment: head.comment }),
            });
        } else {
          // A delete of a draft whose create never reached the backend needs no call.
          const target = backendTarget(head.targetId);
          called = target !== null;
          if (target !== null) await api.deleteDraft(target);
        }
      } catch (err) {
        const reason = errorMessage(err);
        if (!isRefusedForGood(err)) {
          console.warn("[drafts] flush stopped:", reason);
          break;
        }
        console.warn(`[drafts] ${head.kind} refused by the backend and set aside:`, reason);
        const kept = setAside(head, reason);
        if (kept) setAsideNow.push(kept);
        continue;
      }
      settle(head, createdId);
      applied ||= called;
    }
  } finally {
    flushing = false;
    announce(getPendingDraftCount());
    if (setAsideNow.length > 0) window.dispatchEvent(new CustomEvent(SET_ASIDE_EVENT, { detail: setAsideNow }));
  }
  return applied;
}

// Providers mounted before the store was read learn the hydrated queue's length.
void udsReady.then(() => announce(getPendingDraftCount()));

/** Forgets what this page flushed (tests start each case from nothing). */
export function resetFlushedIds(): void {
  flushedIds.clear();
}
