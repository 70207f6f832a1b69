// One wrapper per core command. Optional arguments are always sent, as null when not given, so
// the core never sees a missing key. Answers and rejections pass through unchanged.
import type {
  BrowserContext,
  Connectivity,
  CurrentUser,
  DayText,
  EpochMs,
  IssueRecord,
  JiraConfig,
  KeptDraft,
  MainView,
  MoveWorklogResult,
  OAuthPayload,
  PendingWritesSummary,
  RefreshProgress,
  StopTimerResult,
  SyncStatus,
  TimerStateView,
  WorklogRangeResult,
} from "../shared/types";
import { createChannel, invoke } from "./bridge";

const orNull = <T>(value: T | null | undefined): T | null => (value === undefined ? null : value);

// ---- timer ----

export const getTimerState = () => invoke<TimerStateView>("get_timer_state");

export const startTimer = (issueKey: string | null, issueId: string | null, startedAtMs?: EpochMs | null) =>
  invoke<null>("start_timer", { issueKey, issueId, startedAtMs: orNull(startedAtMs), comment: null });

export const stopTimer = () => invoke<StopTimerResult>("stop_timer");

export const stopTimerNoSave = () => invoke<null>("stop_timer_no_save");

export const discardTimer = () => invoke<null>("discard_timer");

export const switchTimerToIssue = (issueKey: string, issueId: string) =>
  invoke<null>("switch_timer_to_issue", { issueKey, issueId });

export const updateTimerStart = (startedAtMs: EpochMs) => invoke<null>("update_timer_start", { startedAtMs });

export const updateTimerComment = (comment: string | null) => invoke<null>("update_timer_comment", { comment });

export const assignTicketToActiveTimer = (issueKey: string, issueId: string) =>
  invoke<null>("assign_ticket_to_active_timer", { issueKey, issueId });

// ---- worklogs ----

export const createWorklog = (issueId: string, startedAtMs: EpochMs, durationSec: number, comment?: string | null) =>
  invoke<null>("create_worklog", { issueId, startedAtMs, durationSec, comment: orNull(comment) });

export const updateWorklog = (
  issueId: string,
  worklogId: string,
  durationSec: number,
  startedAtMs?: EpochMs | null,
  comment?: string | null,
) =>
  invoke<null>("update_worklog", {
    issueId,
    worklogId,
    durationSec,
    startedAtMs: orNull(startedAtMs),
    comment: orNull(comment),
  });

export const deleteWorklog = (issueId: string, worklogId: string) =>
  invoke<null>("delete_worklog", { issueId, worklogId });

export const moveWorklog = (
  oldIssueId: string,
  oldWorklogId: string,
  oldIssueKey: string,
  newIssueId: string,
  startedAtMs: EpochMs,
  durationSec: number,
  comment?: string | null,
) =>
  invoke<MoveWorklogResult>("move_worklog", {
    oldIssueId,
    oldWorklogId,
    oldIssueKey,
    newIssueId,
    startedAtMs,
    durationSec,
    comment: orNull(comment),
  });

/** How long after a mark every worklog-range fetch of this page bypasses the core's fast path. */
export const FORCE_FRESH_WINDOW_MS = 5000;
let worklogRangeForceFreshUntil = 0;

export function markWorklogRangeForceFresh(): void {
  worklogRangeForceFreshUntil = Date.now() + FORCE_FRESH_WINDOW_MS;
}

export const getWorklogRange = (startDate: DayText, endDate: DayText, startMs: EpochMs, endMs: EpochMs) =>
  invoke<WorklogRangeResult>("get_worklog_range", {
    startDate,
    endDate,
    startMs,
    endMs,
    forceFresh: Date.now() < worklogRangeForceFreshUntil,
  });

// ---- issues ----

export const searchIssuesCache = (query: string) => invoke<IssueRecord[]>("search_issues_cache", { query });

export const searchJiraIssues = (query: string) => invoke<IssueRecord[]>("search_jira_issues", { query });

export const resolveIssueIdByKey = (issueKey: string) => invoke<string | null>("resolve_issue_id_by_key", { issueKey });

/** One issue the front end has not cached: the live search's record with exactly this key. */
export async function fetchIssueByKey(issueKey: string): Promise<IssueRecord | null> {
  const found = await searchJiraIssues(issueKey);
  return found.find((issue) => issue.issueKey === issueKey) ?? null;
}

export const getMyOpenIssues = () => invoke<IssueRecord[]>("get_my_open_issues");

export const getRecentIssues = (limit?: number | null) =>
  invoke<IssueRecord[]>("get_recent_issues", { limit: orNull(limit) });

export const openJiraIssue = (issueKey: string) => invoke<null>("open_jira_issue", { issueKey });

export const getBrowserContext = () => invoke<BrowserContext>("get_browser_context");

export const getExtensionLastHeartbeat = () => invoke<EpochMs>("get_extension_last_heartbeat");

// ---- issue cache ----

/** A successful run settles only after its last progress message ("done") has been handed on. */
const LAST_MESSAGE_GRACE_MS = 3000;

export async function refreshCache(onProgress: (progress: RefreshProgress) => void): Promise<null> {
  let sawLast!: () => void;
  const lastMessage = new Promise<void>((resolve) => (sawLast = resolve));
  const channel = createChannel<RefreshProgress>((message) => {
    onProgress(message);
    if (message && message.done) sawLast();
  });
  try {
    await invoke<null>("refresh_cache", { onEvent: channel.ref, issueLimit: null });
    // Messages and the answer travel separately, so the answer may overtake the last message.
    // A failure does not wait: the core may fail without sending any message at all.
    let timer: ReturnType<typeof setTimeout> | undefined;
    await Promise.race([
      lastMessage,
      new Promise<void>((resolve) => (timer = setTimeout(resolve, LAST_MESSAGE_GRACE_MS))),
    ]);
    clearTimeout(timer);
    return null;
  } finally {
    channel.close();
  }
}

export const getSyncStatus = () => invoke<SyncStatus>("get_sync_status");

// ---- configuration ----

export const hasConfig = () => invoke<boolean>("has_config");

export const getConfig = () => invoke<JiraConfig>("get_config");

export const testConnection = (baseUrl: string, email: string, apiToken: string) =>
  invoke<null>("test_connection", { baseUrl, email, apiToken });

export const saveConfig = (
  baseUrl: string,
  email: string,
  apiToken: string,
  hourlyRate?: number | null,
  currency?: string | null,
) =>
  invoke<null>("save_config", {
    baseUrl,
    email,
    apiToken,
    hourlyRate: orNull(hourlyRate),
    currency: orNull(currency),
  });

/**
 * Deletes the Jira connection. Without `discardUnsynced` the core refuses while worklog writes
 * are still waiting ("{n} changes are not in Jira yet"); only a form that asked the user passes it.
 */
export const forgetConfig = (discardUnsynced = false) =>
  invoke<null>("forget_config", { discardUnsynced: discardUnsynced === true });

/**
 * Holds the core's queue of worklog writes for the account that owns it (nothing is sent or
 * dropped, also across a restart) or, with false, releases it so that the writes go out.
 */
export const holdPendingWrites = (held: boolean) => invoke<null>("hold_pending_writes", { held });

export const getCurrentUser = () => invoke<CurrentUser>("get_current_user");

export const getDailyGoal = () => invoke<number | null>("get_daily_goal");

export const setDailyGoal = (hours: number) => invoke<null>("set_daily_goal", { hours });

export const getRegionCode = () => invoke<string | null>("get_region_code");

/** The sign-in payload the core's relay received last, taken once (a second call answers null). */
export const getPendingOauth = () => invoke<OAuthPayload | null>("get_pending_oauth");

/** Arms the relay for one browser sign-in: its value and the callback address that carries it back. */
export const armSignIn = () => invoke<{ relay: string; callback?: string }>("arm_sign_in");

// ---- drafts the core kept ----

/** Every draft the core kept since the last call; each is handed over once. */
export const takeKeptDrafts = () => invoke<KeptDraft[]>("take_kept_drafts");

/** Keeps a stopped timer's draft in the core until the main window queues it for the backend. */
export const keepDraft = (startedAtMs: EpochMs, durationSec: number, comment: string | null) =>
  invoke<null>("keep_draft", { startedAtMs, durationSec, comment });

// ---- sync engine ----

export const getConnectivity = () => invoke<Connectivity>("get_connectivity");

export const getPendingWritesSummary = () => invoke<PendingWritesSummary>("get_pending_writes_summary");

// ---- shell and windows ----

export const openUrl = (url: string) => invoke<null>("open_url", { url });

export const setWidgetFormat = (format: string) => invoke<null>("set_widget_format", { format });

export const enterMainApp = () => invoke<null>("enter_main_app");

export const setTrayAvailable = (available: boolean) => invoke<null>("set_tray_available", { available });

export const setAppIcon = (palette: string, dark: boolean, mode?: string | null) =>
  invoke<null>("set_app_icon", { palette, dark, mode: orNull(mode) });

export const hapticFeedback = (pattern: string) => invoke<null>("haptic_feedback", { pattern });

export const hideTrayPopover = () => invoke<null>("hide_tray_popover");

export const openMainWindow = (view?: MainView | null) => invoke<null>("open_main_window", { view: orNull(view) });

/** The program ends; the promise normally never settles. */
export const quitApp = () => invoke<null>("quit_app");
