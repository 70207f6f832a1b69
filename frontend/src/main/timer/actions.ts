import type { EpochMs, IssueRecord } from "../../shared/types";

/**
 * What the timer bar asks of the window that holds it. The shell answers with the core's timer
 * commands, the drafts of timers stopped without an issue and the timer shared across devices.
 */
export interface ShellTimerActions {
  start(issue: IssueRecord | null, startMs: EpochMs): Promise<void>;
  assign(issue: IssueRecord): Promise<void>;
  stop(): Promise<void>;
  discard(): Promise<void>;
  quickStart(issue: IssueRecord): Promise<void>;
}
