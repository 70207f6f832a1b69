// Connecting a Jira site: the typed address is checked and trimmed to its origin first, the core
// tests the credentials, then stores them beside the hourly rate and currency stored at that
// moment (a connection form never changes those); the account backend keeps a copy for the
// signed-in user (best effort, keyed by the session's own user).
import { saveConfig, testConnection } from "../../../api/commands";
import { upsertJiraCredentials } from "../../../api/vault";
import { claimLocalWork } from "../../../auth/work-owner";
import { errorMessage } from "../../../shared/helpers";
import type { JiraConfig } from "../../../shared/types";
import { normaliseSiteUrl } from "./rules";

export interface JiraCredentialsInput {
  baseUrl: string;
  email: string;
  token: string;
}

export interface ConnectOptions {
  /** The signed-in user, whose backend copy is written; null when signed out. */
  user: { id: string; email?: string | null } | null;
  /** The log line's prefix of a failed backend copy. */
  vaultFailure?: string;
  /** Told when Jira refuses the credentials (nothing was saved). */
  onTestFailed?: () => void;
  /** Reads the stored configuration now (`useReadJiraConfig`). */
  readConfig: () => Promise<JiraConfig>;
}

/** Tests and saves the connection; answers the saved (normalised) values, rejects with the error text. */
export async function connectJira(input: JiraCredentialsInput, options: ConnectOptions): Promise<JiraCredentialsInput> {
  const site = normaliseSiteUrl(input.baseUrl);
  if ("error" in site) throw new Error(site.error);
  const saved = { baseUrl: site.url, email: input.email.trim(), token: input.token.trim() };
  await testConnection(saved.baseUrl, saved.email, saved.token).catch((err: unknown) => {
    options.onTestFailed?.();
    throw err;
  });
  // Read right before the save: a rate set in Reporting a moment ago is kept, not written back.
  const { hourlyRate, currency } = await options.readConfig();
  await saveConfig(saved.baseUrl, saved.email, saved.token, hourlyRate ?? null, currency ?? null);
  const { user } = options;
  if (user) {
    claimLocalWork(user);
    upsertJiraCredentials(user.id, saved.baseUrl, saved.email, saved.token).catch((err: unknown) =>
      console.warn(options.vaultFailure ?? "[connection] Vault upsert failed:", errorMessage(err)),
    );
  }
  return saved;
}
