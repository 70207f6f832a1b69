// Record shapes the front end receives from the core and the account backend. They are types
// only: nothing is checked against them at run time.

/** Epoch milliseconds. */
export type EpochMs = number;
/** A local calendar day, "YYYY-MM-DD". */
export type DayText = string;

export interface TimerStateView {
  isRunning: boolean;
  issueKey: string | null;
  issueId: string | null;
  startedAt: EpochMs | null;
  comment: string | null;
}

export interface IssueRecord {
  issueKey: string;
  issueId: string;
  summary: string;
  statusCategory?: string | null;
  initiativeKey?: string | null;
  initiativeSummary?: string | null;
  issueType?: string | null;
  epicKey?: string | null;
  epicSummary?: string | null;
  /** Seconds. */
  timeSpent?: number | null;
  aggregateTimeSpent?: number | null;
  timeOriginalEstimate?: number | null;
  timeEstimate?: number | null;
}

export type SyncState = "synced" | "pending_create" | "pending_update" | "pending_delete";

export interface WorklogRecord {
  id: string;
  issueId: string;
  authorAccountId: string;
  /** UTC, "%Y-%m-%dT%H:%M:%S%.3f+0000". */
  started: string;
  timeSpentSeconds: number;
  comment: string | null;
  syncState?: SyncState | null;
  /** The temporary id the worklog was created under. */
  clientId?: string | null;
}

export interface WorklogRangeEntry extends WorklogRecord {
  issueKey: string;
}

export interface WorklogRangeResult {
  issues: IssueRecord[];
  entries: WorklogRangeEntry[];
  partial: boolean;
  fromCache: boolean;
  offlineUncached: boolean;
  revalidating: boolean;
}

export type StopTimerResult =
  | { kind: "noOp" }
  | { kind: "jira"; worklogId: string }
  | { kind: "draft"; startedAtMs: EpochMs; durationSec: number; comment: string | null };

export interface MoveWorklogResult {
  newId: string;
  warning: string | null;
}

export interface CurrentUser {
  accountId: string;
  displayName: string;
  avatarDataUrl: string | null;
}

export interface JiraConfig {
  baseUrl: string;
  email: string;
  apiToken: string;
  currency?: string;
  hourlyRate?: number;
}

export interface SyncStatus {
  isSyncing: boolean;
  lastSyncedAt: EpochMs | null;
  cachedCount: number;
  error: string | null;
}

/** One message of the issue-cache refresh's progress channel. */
export interface RefreshProgress {
  synced: number;
  done: boolean;
  error: string | null;
}

export interface Connectivity {
  online: boolean;
  since: EpochMs;
}

export interface PendingWritesSummary {
  count: number;
  failed: number;
  /** The queue waits for the account that owns it: nothing is sent, nothing failed. */
  held?: boolean;
}

export interface BrowserContext {
  active: IssueRecord | null;
  others: IssueRecord[];
}

export interface WorklogReconciled {
  tempId: string;
  realId: string;
}

export interface SyncWarning {
  message: string;
  issueKey: string | null;
}

/** A relayed sign-in result; `relay` names the armed attempt it answers. */
export type OAuthPayload = (
  { code: string } | { access_token: string; refresh_token: string; type: string | null } | { error: string }
) & { relay?: string };

export type MainView = "timelog" | "reports" | "goals" | "settings";

/** Every core event the front end listens to, with its payload. */
export interface CoreEvents {
  "worklog-saved": EpochMs;
  "worklogs-refreshed": string;
  "worklog-range-progress": string;
  "timer-state-changed": null;
  "pending-writes-changed": PendingWritesSummary;
  "connectivity-changed": Connectivity;
  "worklog-reconciled": WorklogReconciled;
  "sync-warning": SyncWarning;
  "main-window:navigate": MainView;
  "show-about": null;
  "check-for-updates": null;
  "tray-popover:refresh": null;
  "config-changed": null;
  "daily-goal-changed": number;
  "oauth-callback": OAuthPayload;
  "draft-kept": KeptDraft;
  "download-finished": { path: string; fileName: string };
  "download-failed": { fileName: string; error: string };
}
export type CoreEventName = keyof CoreEvents;

/** A draft worklog as the front end holds it. */
export interface DraftDto {
  /** The backend's id, or "pending:" and a client id while only in the offline queue. */
  id: string;
  startedAtMs: EpochMs;
  durationSec: number;
  comment: string | null;
  createdAt: EpochMs;
}

/** A draft the core kept for a timer stopped without an issue where no page could take it. */
export interface KeptDraft {
  id: number;
  startedAtMs: EpochMs;
  durationSec: number;
  comment: string | null;
}

/** One row of a worklog list. */
export type LogEntry =
  | { kind: "jira"; issue: IssueRecord; entry: WorklogRecord; started: Date }
  | { kind: "draft"; draft: DraftDto; started: Date; syncState: "synced" | "pending_create" | "pending_update" };

/** The account backend's profile row. */
export interface Profile {
  id: string;
  full_name: string | null;
  phone: string | null;
  avatar_url: string | null;
  updated_at: string | null;
}

/** A free stretch of a day handed to the manual-entry panel. */
export interface FillGapRequest {
  dateStr: DayText;
  gapStartTime: string;
  gapEndTime: string;
  gapMinutes: number;
  durationMinutes: number;
}

export type LivePreview = { dateStr: DayText; startTime: string; endTime: string } | null;
