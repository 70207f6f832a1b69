// Draft worklogs in the account backend's table `draft_worklogs`. The backend limits every row to
// its user; updates and deletes name the user as well, so a wrong id can never reach another's row.
import { database, isoNow, sessionUserId, withStatus } from "../api/backend";
import type { DraftDto } from "../shared/types";
import type { DraftBackend, DraftValues } from "./draft-queue";

interface DraftRow {
  id: string | number;
  started_at: string;
  duration_sec: number;
  comment: string | null;
  created_at: string;
}

export const toDto = (row: DraftRow): DraftDto => ({
  id: String(row.id),
  startedAtMs: Date.parse(row.started_at),
  durationSec: row.duration_sec,
  comment: row.comment ?? null,
  createdAt: Date.parse(row.created_at),
});

export async function listDrafts(): Promise<DraftDto[]> {
  const { data, error } = await (
    await database()
  )
    .from("draft_worklogs")
    .select("*")
    .order("started_at", { ascending: false });
  if (error) throw error;
  return ((data ?? []) as DraftRow[]).map(toDto);
}

export async function createDraft(values: DraftValues): Promise<DraftDto> {
  const user_id = await sessionUserId();
  const { data, error, status } = await (
    await database()
  )
    .from("draft_worklogs")
    .insert({
      user_id,
      started_at: isoNow(values.startedAtMs),
      duration_sec: values.durationSec,
      comment: values.comment ?? null,
    })
    .select()
    .single();
  if (error) throw withStatus(error, status);
  return toDto(data as DraftRow);
}

export async function updateDraft(id: string, values: Partial<DraftValues>): Promise<void> {
  const user_id = await sessionUserId();
  const patch: Record<string, unknown> = { updated_at: isoNow() };
  if (values.startedAtMs !== undefined) patch.started_at = isoNow(values.startedAtMs);
  if (values.durationSec !== undefined) patch.duration_sec = values.durationSec;
  if (values.comment !== undefined) patch.comment = values.comment;
  const { error, status } = await (
    await database()
  )
    .from("draft_worklogs")
    .update(patch)
    .eq("id", id)
    .eq("user_id", user_id);
  if (error) throw withStatus(error, status);
}

export async function deleteDraft(id: string): Promise<void> {
  const user_id = await sessionUserId();
  const { error, status } = await (
    await database()
  )
    .from("draft_worklogs")
    .delete()
    .eq("id", id)
    .eq("user_id", user_id);
  if (error) throw withStatus(error, status);
}

export const draftsBackend: DraftBackend = { createDraft, updateDraft, deleteDraft };
