// The world the Time Log's tests run in: a fake core holding worklogs of a few issues, the view
// (or a row) mounted in the main window's theme and data providers.
import { render } from "@testing-library/react";
import type { ReactElement } from "react";
import { FakeCore, jiraStarted } from "../../test/fake-core";
import { queryWrapper } from "../../test/query-wrapper";
import { ThemeRoot } from "../../theme/theme-root";
import type { IssueRecord, WorklogRangeEntry } from "../../shared/types";

export const ISSUES: IssueRecord[] = [
  { issueKey: "QU-1", issueId: "101", summary: "Write the release notes" },
  { issueKey: "QU-2", issueId: "102", summary: "Review the <b>login</b> page" },
  { issueKey: "QU-3", issueId: "103", summary: "Closed work", statusCategory: "done" },
];

let nextId = 1;
/** A worklog of the current user at a local time. */
export function worklog(issue: IssueRecord, start: Date, durationSec: number, extra: Partial<WorklogRangeEntry> = {}) {
  const id = String(nextId++);
  return {
    issueKey: issue.issueKey,
    id,
    issueId: issue.issueId,
    authorAccountId: "acc-1",
    started: jiraStarted(start.getTime()),
    timeSpentSeconds: durationSec,
    comment: null,
    syncState: "synced",
    clientId: null,
    ...extra,
  } satisfies WorklogRangeEntry;
}

export function installCore(worklogs: WorklogRangeEntry[] = []): FakeCore {
  const core = new FakeCore().install();
  core.issues = ISSUES;
  core.worklogs = worklogs;
  return core;
}

export function mountInMain(ui: ReactElement) {
  const { client, wrapper: Data } = queryWrapper();
  const view = render(
    <ThemeRoot page="main">
      <Data>{ui}</Data>
    </ThemeRoot>,
  );
  return { ...view, client };
}
