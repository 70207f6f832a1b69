// Favourite issues in the account backend; the backend limits every row to its user, and deletes
// name the user as well.
import { database, sessionUserId } from "./backend";

export interface FavoriteIssue {
  issueKey: string;
  issueId: string;
  summary: string;
}

interface FavoriteRow {
  issue_key: string;
  issue_id: string;
  summary: string;
}

export async function listFavorites(): Promise<FavoriteIssue[]> {
  const { data, error } = await (
    await database()
  )
    .from("favorite_issues")
    .select("*")
    .order("created_at", { ascending: true });
  if (error) throw error;
  return ((data ?? []) as FavoriteRow[]).map((r) => ({
    issueKey: r.issue_key,
    issueId: r.issue_id,
    summary: r.summary,
  }));
}

export async function addFavorite(issue: FavoriteIssue): Promise<void> {
  const user_id = await sessionUserId();
  const { error } = await (
    await database()
  )
    .from("favorite_issues")
    .insert({ user_id, issue_key: issue.issueKey, issue_id: issue.issueId, summary: issue.summary });
  if (error) throw error;
}

export async function removeFavorite(issueKey: string): Promise<void> {
  const user_id = await sessionUserId();
  const { error } = await (
    await database()
  )
    .from("favorite_issues")
    .delete()
    .eq("user_id", user_id)
    .eq("issue_key", issueKey);
  if (error) throw error;
}
