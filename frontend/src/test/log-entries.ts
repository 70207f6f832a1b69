// Small LogEntry fixtures for tests of the views that read entry lists.
import type { IssueRecord, LogEntry } from "../shared/types";

let nextId = 1;

export const issueRecord = (issueKey: string, extra: Partial<IssueRecord> = {}): IssueRecord => ({
  issueKey,
  issueId: `id-${issueKey}`,
  summary: `Summary of ${issueKey}`,
  ...extra,
});

/** A worklog of the user on `key` starting at the instant `at`. */
export const worklog = (
  key: string,
  at: string | Date,
  seconds: number,
  extra: Partial<IssueRecord> = {},
): LogEntry => ({
  kind: "jira",
  issue: issueRecord(key, extra),
  entry: {
    id: String(nextId++),
    issueId: `id-${key}`,
    authorAccountId: "acc-1",
    started: "",
    timeSpentSeconds: seconds,
    comment: null,
  },
  started: new Date(at),
});

export const draft = (at: string | Date, seconds: number): LogEntry => ({
  kind: "draft",
  draft: { id: `d${nextId++}`, startedAtMs: new Date(at).getTime(), durationSec: seconds, comment: null, createdAt: 0 },
  started: new Date(at),
  syncState: "synced",
});

export const newestFirst = (list: LogEntry[]) => [...list].sort((a, b) => b.started.getTime() - a.started.getTime());
