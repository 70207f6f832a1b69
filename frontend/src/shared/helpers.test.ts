// @vitest-environment node
import dayjs from "dayjs";
import { describe, expect, it } from "vitest";
import {
  entryComment,
  entryDurationSec,
  entryId,
  filterTimeInput,
  formatDuration,
  isIssueClosed,
  localDateTimeText,
  localDayText,
  parseJiraDate,
  stableEntryId,
  userErrorText,
} from "./helpers";
import type { LogEntry, WorklogRecord } from "./types";

describe("filterTimeInput", () => {
  it.each([
    ["1:2:3", "1:23"],
    ["ab12:3x4", "12:34"],
    [":::", ":"],
    ["", ""],
    ["0930", "0930"],
  ])("%j gives %j", (input, expected) => {
    expect(filterTimeInput(input)).toBe(expected);
  });
});

describe("formatDuration", () => {
  it.each([
    [0, "0m"],
    [59, "0m"],
    [3599, "59m"],
    [3600, "1h 0m"],
    [5400, "1h 30m"],
    [90061, "25h 1m"],
  ])("%i s gives %s", (seconds, expected) => {
    expect(formatDuration(seconds)).toBe(expected);
  });
});

describe("isIssueClosed", () => {
  it.each([
    ["done", true],
    ["indeterminate", false],
    [undefined, false],
    [null, false],
  ])("statusCategory %j gives %j", (statusCategory, expected) => {
    expect(isIssueClosed({ statusCategory })).toBe(expected);
  });
});

describe("localDayText", () => {
  it.each([
    [new Date(2026, 0, 5, 0, 0), "2026-01-05"],
    [new Date(2026, 11, 31, 23, 59, 59, 999), "2026-12-31"],
    [new Date(2024, 1, 29, 12), "2024-02-29"],
    [new Date(2026, 2, 29, 2, 30), "2026-03-29"],
  ])("%s is %s, as the date library writes it", (date, expected) => {
    expect(localDayText(date)).toBe(expected);
    expect(localDayText(date)).toBe(dayjs(date).format("YYYY-MM-DD"));
  });
});

describe("localDateTimeText", () => {
  it.each([
    [new Date(2026, 0, 5, 0, 0, 0), "05.01.2026 00:00:00"],
    [new Date(2026, 11, 31, 23, 59, 59, 999), "31.12.2026 23:59:59"],
    [new Date(2024, 1, 29, 9, 4, 5), "29.02.2024 09:04:05"],
    [new Date(NaN), "Invalid Date"],
  ])("%s is %s, as the date library writes it", (date, expected) => {
    expect(localDateTimeText(date)).toBe(expected);
    expect(localDateTimeText(date)).toBe(dayjs(date).format("DD.MM.YYYY HH:mm:ss"));
  });
});

describe("parseJiraDate", () => {
  it("reads the core's form as UTC", () => {
    expect(parseJiraDate("2024-03-01T23:30:00.000+0000").toISOString()).toBe("2024-03-01T23:30:00.000Z");
  });
});

describe("entry accessors", () => {
  const worklog = (over: Partial<WorklogRecord>): WorklogRecord => ({
    id: "tmp_1",
    issueId: "10001",
    authorAccountId: "acc",
    started: "2024-03-01T09:00:00.000+0000",
    timeSpentSeconds: 900,
    comment: "review",
    syncState: "pending_create",
    clientId: "tmp_1",
    ...over,
  });
  const jira = (entry: WorklogRecord): LogEntry => ({
    kind: "jira",
    issue: { issueKey: "QU-1", issueId: "10001", summary: "" },
    entry,
    started: parseJiraDate(entry.started),
  });
  const draft: LogEntry = {
    kind: "draft",
    draft: { id: "pending:c1", startedAtMs: 1, durationSec: 120, comment: null, createdAt: 2 },
    started: new Date(1),
    syncState: "pending_create",
  };

  it("keeps a worklog's row identity when Jira replaces its temporary id", () => {
    const before = jira(worklog({}));
    const after = jira(worklog({ id: "31337", syncState: "synced" }));
    expect(stableEntryId(before)).toBe("tmp_1");
    expect(stableEntryId(after)).toBe("tmp_1");
    expect(entryId(after)).toBe("31337");
  });

  it("falls back to the id when no client id is known", () => {
    expect(stableEntryId(jira(worklog({ id: "5", clientId: null })))).toBe("5");
  });

  it("reads drafts and worklogs alike", () => {
    expect([entryId(draft), stableEntryId(draft), entryDurationSec(draft), entryComment(draft)]).toEqual([
      "pending:c1",
      "pending:c1",
      120,
      null,
    ]);
    const w = jira(worklog({}));
    expect([entryDurationSec(w), entryComment(w)]).toEqual([900, "review"]);
  });
});

describe("userErrorText", () => {
  it.each([
    [new Error("network down"), "network down"],
    ["Error: HTTP error: timeout", "HTTP error: timeout"],
    ["API error (400): Error: bad", "API error (400): bad"],
  ])("%s", (reason, expected) => {
    expect(userErrorText(reason)).toBe(expected);
  });
});
