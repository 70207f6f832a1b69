// The Jira credentials the account backend keeps in its secret store. The token never reaches a
// log line. Every call names the signed-in user; a call for anyone else is refused here before
// it is sent.
import { database, sessionUserId } from "./backend";

export interface JiraCredentials {
  atlassian_url: string;
  email: string;
  token: string;
}

export const NOT_THE_CALLER = "the credentials of another user cannot be used";

async function callerId(userId: string): Promise<string> {
  const own = await sessionUserId();
  if (own !== userId) throw new Error(NOT_THE_CALLER);
  return own;
}

/**
 * A Jira site address restored from the backend: only an https address with a plain host name
 * (no user, password, port, path, query or fragment), or plain http to this computer, is a
 * connection to restore.
 */
export function isRestorableJiraUrl(text: unknown): boolean {
  if (typeof text !== "string") return false;
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return false;
  }
  const bare =
    url.username === "" &&
    url.password === "" &&
    (url.pathname === "/" || url.pathname === "") &&
    url.search === "" &&
    url.hash === "";
  const secure =
    url.protocol === "https:" &&
    url.port === "" &&
    /^[a-z0-9]([a-z0-9-]*[a-z0-9])?(\.[a-z0-9]([a-z0-9-]*[a-z0-9])?)+$/.test(url.hostname);
  // Plain http only to this computer, as the core allows (a site on loopback cannot leave it).
  const local = url.protocol === "http:" && ["127.0.0.1", "localhost", "[::1]"].includes(url.hostname);
  return bare && (secure || local);
}

/** The stored connection, or null when none is stored, it cannot be read or it is not restorable. */
export async function getJiraCredentials(userId: string): Promise<JiraCredentials | null> {
  try {
    const p_user_id = await callerId(userId);
    const { data, error } = await (await database()).rpc("get_jira_credentials", { p_user_id });
    if (error) {
      console.warn("[vault] getJiraCredentials error:", error.message);
      return null;
    }
    const record = (Array.isArray(data) ? data[0] : data) as Partial<JiraCredentials> | null;
    if (!record) return null;
    if (
      !isRestorableJiraUrl(record.atlassian_url) ||
      typeof record.email !== "string" ||
      typeof record.token !== "string"
    ) {
      console.warn("[vault] stored connection ignored: its site address is not an https address with a plain host");
      return null;
    }
    return { atlassian_url: record.atlassian_url as string, email: record.email, token: record.token };
  } catch (err) {
    console.warn("[vault] getJiraCredentials error:", err instanceof Error ? err.message : String(err));
    return null;
  }
}

export async function upsertJiraCredentials(userId: string, url: string, email: string, token: string): Promise<void> {
  const p_user_id = await callerId(userId);
  const { error } = await (
    await database()
  ).rpc("upsert_jira_credentials", {
    p_user_id,
    p_atlassian_url: url,
    p_email: email,
    p_token: token,
  });
  if (error) {
    console.warn("[vault] upsertJiraCredentials error:", error.message);
    throw new Error(error.message);
  }
}

export async function deleteJiraCredentials(userId: string): Promise<void> {
  try {
    const p_user_id = await callerId(userId);
    const { error } = await (await database()).rpc("delete_jira_credentials", { p_user_id });
    if (error) console.warn("[vault] deleteJiraCredentials error:", error.message);
  } catch (err) {
    console.warn("[vault] deleteJiraCredentials error:", err instanceof Error ? err.message : String(err));
  }
}
