// A stand-in for the core behind window.__QUILLO_BRIDGE__: records every call, answers the
// commands the tests need with the core's rules, and emits events on demand.
import type { BridgeChannel, QuilloBridge, WindowLabel } from "../api/bridge";
import type { UpdateOffer } from "../api/updater";
import type {
  IssueRecord,
  KeptDraft,
  OAuthPayload,
  RefreshProgress,
  StopTimerResult,
  TimerStateView,
  WorklogRangeEntry,
  WorklogRangeResult,
} from "../shared/types";

export interface Call {
  cmd: string;
  args: Record<string, unknown> | undefined;
}

type Handler = (args: Record<string, unknown>, core: FakeCore) => unknown;

/** How the fake's key-value store plugin behaves. */
export type StoreMode = "ok" | "hung" | "failing" | "failing-reads";

const CHANNEL_PREFIX = "__CHANNEL__:";

interface RunningTimer {
  issueKey: string | null;
  issueId: string | null;
  startedAt: number;
  comment: string | null;
}

const pad = (n: number, width = 2) => String(n).padStart(width, "0");
/** The core's worklog start form, "%Y-%m-%dT%H:%M:%S%.3f+0000". */
export function jiraStarted(ms: number): string {
  const d = new Date(ms);
  return (
    `${d.getUTCFullYear()}-${pad(d.getUTCMonth() + 1)}-${pad(d.getUTCDate())}` +
    `T${pad(d.getUTCHours())}:${pad(d.getUTCMinutes())}:${pad(d.getUTCSeconds())}.${pad(d.getUTCMilliseconds(), 3)}+0000`
  );
}

export class FakeCore implements QuilloBridge {
  windowLabel: WindowLabel;
  readonly calls: Call[] = [];
  readonly listeners = new Map<string, Set<(payload: unknown) => void>>();
  readonly channels = new Map<number, (message: unknown) => void>();
  /** The store files the store plugin holds, by path. */
  readonly files = new Map<string, Map<string, unknown>>();
  storeMode: StoreMode = "ok";
  timer: RunningTimer | null = null;
  worklogs: WorklogRangeEntry[] = [];
  issues: IssueRecord[] = [];
  accountId = "acc-1";
  /** Pages the issue-cache refresh reports, as counts of issues stored per page. */
  refreshPages: number[] = [100, 42];
  refreshError: string | null = null;
  /** Drafts the core kept for stops without an issue, handed over once by take_kept_drafts. */
  keptDrafts: KeptDraft[] = [];
  /** The relay's last sign-in payload, taken once by get_pending_oauth. */
  pendingOauth: OAuthPayload | null = null;
  /** Whether a Jira configuration exists. */
  configured = false;
  /** What get_config answers: empty texts while no connection is stored, as the core does. */
  config: { baseUrl: string; email: string; apiToken: string; hourlyRate: number | null; currency: string | null } = {
    baseUrl: "",
    email: "",
    apiToken: "",
    hourlyRate: null,
    currency: null,
  };
  /** The relay values arm_sign_in handed out, newest last. */
  readonly armedRelays: string[] = [];
  /** What the updater's check finds: a newer release, none, or an error text it fails with. */
  updateOffer: Omit<UpdateOffer, "rid"> | null = null;
  updateCheckError: string | null = null;
  /** The error text the installation fails with (a bad signature, a failed download). */
  installError: string | null = null;
  /** How often the application was restarted. */
  restarts = 0;
  now: () => number = () => Date.now();
  private handlers = new Map<string, Handler>();
  private nextChannel = 1;
  private nextTemp = 1;
  private storeIds = new Map<number, string>();

  constructor(windowLabel: WindowLabel = "main") {
    this.windowLabel = windowLabel;
  }

  // ---- the bridge interface ----

  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown> {
    // The real bridge carries arguments as JSON: undefined keys vanish and dates become texts.
    const sent = args === undefined ? undefined : (JSON.parse(JSON.stringify(args)) as Record<string, unknown>);
    this.calls.push({ cmd, args: sent });
    try {
      const handler = this.handlers.get(cmd) ?? this.builtIn(cmd);
      if (!handler) return Promise.reject(`unknown command: ${cmd}`);
      return Promise.resolve(handler(sent ?? {}, this));
    } catch (err) {
      return Promise.reject(err instanceof Error ? err.message : err);
    }
  }

  listen(event: string, handler: (payload: unknown) => void): () => void {
    let set = this.listeners.get(event);
    if (!set) this.listeners.set(event, (set = new Set()));
    const own = (payload: unknown) => handler(payload);
    set.add(own);
    return () => {
      this.listeners.get(event)?.delete(own);
    };
  }

  createChannel(onMessage: (message: unknown) => void): BridgeChannel {
    const id = this.nextChannel++;
    this.channels.set(id, onMessage);
    return { id, ref: `${CHANNEL_PREFIX}${id}`, close: () => this.channels.delete(id) };
  }

  // ---- driving the fake ----

  /** Replaces (or adds) the answer of one command. A thrown value becomes the rejection. */
  handle(cmd: string, handler: Handler): this {
    this.handlers.set(cmd, handler);
    return this;
  }

  emit(event: string, payload: unknown = null): void {
    for (const handler of [...(this.listeners.get(event) ?? [])]) handler(payload);
  }

  listenerCount(event: string): number {
    return this.listeners.get(event)?.size ?? 0;
  }

  callsOf(cmd: string): Call[] {
    return this.calls.filter((c) => c.cmd === cmd);
  }

  send(ref: unknown, message: unknown): void {
    if (typeof ref !== "string" || !ref.startsWith(CHANNEL_PREFIX)) throw new Error("not a channel");
    this.channels.get(Number(ref.slice(CHANNEL_PREFIX.length)))?.(message);
  }

  /** The stored values of one store file (created empty on first use). */
  file(path: string): Map<string, unknown> {
    let f = this.files.get(path);
    if (!f) this.files.set(path, (f = new Map()));
    return f;
  }

  install(): this {
    window.__QUILLO_BRIDGE__ = this;
    return this;
  }

  // ---- built-in commands ----

  private builtIn(cmd: string): Handler | undefined {
    const nulls: Record<string, true> = {
      set_app_icon: true,
      hide_tray_popover: true,
      set_tray_available: true,
      open_url: true,
      open_jira_issue: true,
      open_main_window: true,
      enter_main_app: true,
      set_widget_format: true,
      haptic_feedback: true,
      "plugin:window|minimize": true,
      "plugin:window|toggle_maximize": true,
      "plugin:window|internal_toggle_maximize": true,
      "plugin:window|close": true,
      "plugin:window|start_dragging": true,
    };
    if (nulls[cmd]) return () => null;
    if (cmd.startsWith("plugin:store|") || cmd === "plugin:resources|close") return (a) => this.store(cmd, a);
    if (cmd.startsWith("plugin:updater|") || cmd.startsWith("plugin:process|") || cmd.startsWith("plugin:app|"))
      return this.updaterPlugin(cmd);
    const table: Record<string, Handler> = {
      get_timer_state: () => this.timerState(),
      start_timer: (a) => this.startTimer(a),
      stop_timer: () => this.stopTimer(),
      switch_timer_to_issue: (a) => {
        if (this.timer) this.stopTimer();
        return this.startTimer({ issueKey: a.issueKey, issueId: a.issueId, startedAtMs: null, comment: null });
      },
      stop_timer_no_save: () => this.dropTimer(true),
      discard_timer: () => this.dropTimer(false),
      update_timer_start: (a) => {
        if (this.timer) this.timer.startedAt = a.startedAtMs as number;
        return null;
      },
      update_timer_comment: (a) => {
        if (this.timer) this.timer.comment = (a.comment as string | null) ?? null;
        return null;
      },
      assign_ticket_to_active_timer: (a) => {
        if (!this.timer) throw "no active timer";
        this.timer.issueKey = a.issueKey as string;
        this.timer.issueId = a.issueId as string;
        this.emit("timer-state-changed", null);
        return null;
      },
      create_worklog: (a) => {
        const issue = this.issues.find((i) => i.issueId === a.issueId);
        this.storeWorklog(
          issue?.issueKey ?? "",
          a.issueId as string,
          a.startedAtMs as number,
          a.durationSec as number,
          (a.comment as string | null) ?? null,
        );
        return null;
      },
      delete_worklog: (a) => {
        this.worklogs = this.worklogs.filter((w) => w.id !== a.worklogId);
        this.emit("worklog-saved", 0);
        return null;
      },
      update_worklog: (a) => this.updateWorklog(a),
      move_worklog: (a) => this.moveWorklog(a),
      get_current_user: () => ({ accountId: this.accountId, displayName: "Me", avatarDataUrl: null }),
      get_worklog_range: (a) => this.worklogRange(a),
      get_connectivity: () => ({ online: true, since: 0 }),
      get_pending_writes_summary: () => ({ count: this.unsyncedCount(), failed: 0 }),
      search_jira_issues: (a) =>
        this.issues.filter((i) => i.issueKey.startsWith(String(a.query)) || i.summary.startsWith(String(a.query))),
      search_issues_cache: (a) =>
        this.issues.filter((i) => i.issueKey.includes(String(a.query)) || i.summary.includes(String(a.query))),
      refresh_cache: (a) => this.refreshCache(a),
      has_config: () => this.configured,
      get_config: () => this.config,
      forget_config: (a) => this.forgetConfig(a),
      get_pending_oauth: () => {
        const payload = this.pendingOauth;
        this.pendingOauth = null;
        return payload;
      },
      arm_sign_in: () => {
        const relay = `relay-${this.armedRelays.length + 1}`;
        this.armedRelays.push(relay);
        return { relay, callback: "http://127.0.0.1:27420/auth/callback" };
      },
      keep_draft: (a) => {
        const draft: KeptDraft = {
          id: this.keptDrafts.length + 1,
          startedAtMs: a.startedAtMs as number,
          durationSec: a.durationSec as number,
          comment: (a.comment as string | null) ?? null,
        };
        this.keptDrafts.push(draft);
        this.emit("draft-kept", draft);
        return null;
      },
      take_kept_drafts: () => {
        const kept = this.keptDrafts;
        this.keptDrafts = [];
        return kept;
      },
    };
    return table[cmd];
  }

  private unsyncedCount(): number {
    return this.worklogs.filter((w) => w.syncState && w.syncState !== "synced").length;
  }

  private forgetConfig(a: Record<string, unknown>): null {
    const waiting = this.unsyncedCount();
    if (waiting > 0 && a.discardUnsynced !== true)
      throw waiting === 1 ? "1 change is not in Jira yet" : `${waiting} changes are not in Jira yet`;
    if (this.timer) this.stopTimer();
    this.worklogs = [];
    this.configured = false;
    this.emit("config-changed", null);
    return null;
  }

  private timerState(): TimerStateView {
    const t = this.timer;
    return t
      ? { isRunning: true, issueKey: t.issueKey, issueId: t.issueId, startedAt: t.startedAt, comment: t.comment }
      : { isRunning: false, issueKey: null, issueId: null, startedAt: null, comment: null };
  }

  private startTimer(a: Record<string, unknown>): null {
    const issueKey = (a.issueKey as string | null) ?? null;
    const issueId = (a.issueId as string | null) ?? null;
    if (this.timer && this.timer.issueKey === issueKey && this.timer.issueId === issueId) return null;
    if (this.timer) this.stopTimer();
    this.timer = {
      issueKey,
      issueId,
      startedAt: (a.startedAtMs as number | null) ?? this.now(),
      comment: (a.comment as string | null) ?? null,
    };
    return null;
  }

  private stopTimer(): StopTimerResult {
    const t = this.timer;
    if (!t) return { kind: "noOp" };
    this.timer = null;
    const durationSec = Math.floor((this.now() - t.startedAt) / 1000);
    if (durationSec < 60) {
      this.emit("worklog-saved", t.startedAt);
      return { kind: "noOp" };
    }
    if (!t.issueId) {
      this.emit("worklog-saved", t.startedAt);
      return { kind: "draft", startedAtMs: t.startedAt, durationSec, comment: t.comment };
    }
    const id = this.storeWorklog(t.issueKey ?? "", t.issueId, t.startedAt, durationSec, t.comment);
    return { kind: "jira", worklogId: id };
  }

  private dropTimer(announce: boolean): null {
    const t = this.timer;
    this.timer = null;
    if (t && announce) this.emit("worklog-saved", t.startedAt);
    return null;
  }

  private storeWorklog(
    issueKey: string,
    issueId: string,
    startedAt: number,
    durationSec: number,
    comment: string | null,
  ): string {
    const id = `tmp_${this.nextTemp++}`;
    this.worklogs.push({
      issueKey,
      id,
      issueId,
      authorAccountId: this.accountId,
      started: jiraStarted(startedAt),
      timeSpentSeconds: durationSec,
      comment,
      syncState: "pending_create",
      clientId: id,
    });
    this.emit("worklog-saved", startedAt);
    this.emit("pending-writes-changed", { count: this.unsyncedCount(), failed: 0 });
    return id;
  }

  private updateWorklog(a: Record<string, unknown>): null {
    const w = this.worklogs.find((x) => x.id === a.worklogId && x.issueId === a.issueId);
    if (!w) throw `worklog ${String(a.worklogId)} not found`;
    w.timeSpentSeconds = a.durationSec as number;
    if (a.startedAtMs != null) w.started = jiraStarted(a.startedAtMs as number);
    if (a.comment != null) w.comment = a.comment as string;
    this.emit("worklog-saved", a.startedAtMs ?? 0);
    return null;
  }

  private moveWorklog(a: Record<string, unknown>): { newId: string; warning: string | null } {
    const issue = this.issues.find((i) => i.issueId === a.newIssueId);
    if (!issue) throw `issue ${String(a.newIssueId)} not found`;
    this.worklogs = this.worklogs.filter((w) => w.id !== a.oldWorklogId);
    const id = this.storeWorklog(
      issue.issueKey,
      issue.issueId,
      a.startedAtMs as number,
      a.durationSec as number,
      (a.comment as string | null) ?? null,
    );
    return { newId: id, warning: null };
  }

  private worklogRange(a: Record<string, unknown>): WorklogRangeResult {
    const start = a.startMs as number;
    const end = a.endMs as number;
    const entries = this.worklogs.filter((w) => {
      const at = Date.parse(w.started.replace("+0000", "Z"));
      return at >= start && at <= end;
    });
    const issues = entries.map(
      (e) =>
        this.issues.find((i) => i.issueId === e.issueId) ?? { issueKey: e.issueKey, issueId: e.issueId, summary: "" },
    );
    return { issues, entries, partial: false, fromCache: false, offlineUncached: false, revalidating: false };
  }

  private refreshCache(a: Record<string, unknown>): Promise<null> {
    // Messages go out before the answer, each on its own turn, as they would over the wire.
    return (async () => {
      let synced = 0;
      for (let i = 0; i < this.refreshPages.length; i++) {
        await Promise.resolve();
        if (this.refreshError && i === this.refreshPages.length - 1) {
          this.send(a.onEvent, { synced, done: true, error: this.refreshError } satisfies RefreshProgress);
          throw this.refreshError;
        }
        synced += this.refreshPages[i];
        this.send(a.onEvent, {
          synced,
          done: i === this.refreshPages.length - 1,
          error: null,
        } satisfies RefreshProgress);
      }
      return null;
    })();
  }

  private store(cmd: string, a: Record<string, unknown>): unknown {
    if (this.storeMode === "hung") return new Promise(() => undefined);
    if (this.storeMode === "failing") throw "store plugin failure";
    switch (cmd) {
      case "plugin:store|load": {
        const rid = this.storeIds.size + 1;
        const path = String(a.path);
        this.storeIds.set(rid, path);
        const file = this.file(path);
        const defaults = (a.defaults ?? {}) as Record<string, unknown>;
        for (const [k, v] of Object.entries(defaults)) if (!file.has(k)) file.set(k, v);
        return rid;
      }
      case "plugin:store|get": {
        if (this.storeMode === "failing-reads") throw "store read failure";
        const file = this.fileOf(a.rid);
        const key = String(a.key);
        return { value: file.has(key) ? file.get(key) : null, exists: file.has(key) };
      }
      case "plugin:store|set":
        this.fileOf(a.rid).set(String(a.key), a.value);
        return null;
      case "plugin:store|delete":
        return this.fileOf(a.rid).delete(String(a.key));
      case "plugin:store|save":
      case "plugin:resources|close":
        return null;
      default:
        // The permission set grants the pages no other store command.
        throw `${cmd} not allowed`;
    }
  }

  // An offer is installed by the handle its check answered; a handle it never gave is refused.
  private offeredHandles = new Set<number>();

  private updaterPlugin(cmd: string): Handler | undefined {
    const table: Record<string, Handler> = {
      "plugin:updater|check": () => {
        if (this.updateCheckError !== null) throw this.updateCheckError;
        if (!this.updateOffer) return null;
        const rid = 1000 + this.offeredHandles.size;
        this.offeredHandles.add(rid);
        return { ...this.updateOffer, rid };
      },
      "plugin:updater|download_and_install": (a) => {
        if (!this.offeredHandles.has(a.rid as number)) throw "unknown update resource";
        if (this.installError !== null) throw this.installError;
        return null;
      },
      "plugin:process|restart": () => {
        this.restarts += 1;
        return null;
      },
      "plugin:app|version": () => "1.0.9",
    };
    return table[cmd];
  }

  private fileOf(rid: unknown): Map<string, unknown> {
    const path = this.storeIds.get(rid as number);
    if (!path) throw "unknown store resource";
    return this.file(path);
  }
}
