// A timeline write the core refuses: the entry goes back to its stored place and the reason reaches
// the timeline, which shows it.
import { act, renderHook } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import type { LogEntry } from "../../../shared/types";
import { FakeCore, jiraStarted } from "../../../test/fake-core";
import { queryWrapper } from "../../../test/query-wrapper";
import { useTimelineEdits } from "../use-timeline-edits";

const START = new Date(2026, 11, 16, 10, 30).getTime();

const record = {
  id: "w1",
  issueId: "101",
  authorAccountId: "acc-1",
  started: jiraStarted(START),
  timeSpentSeconds: 3600,
  comment: null,
};
const entry: LogEntry = {
  kind: "jira",
  issue: { issueKey: "QU-1", issueId: "101", summary: "Work" },
  entry: record,
  started: new Date(START),
};

describe("a refused timeline write", () => {
  it("drops the entry's override and rejects with the core's reason", async () => {
    const core = new FakeCore().install();
    core.handle("update_worklog", () => {
      throw "Jira refused the worklog: the issue is locked";
    });
    const { wrapper } = queryWrapper();
    const { result } = renderHook(() => useTimelineEdits([entry]), { wrapper });

    let write: Promise<unknown> = Promise.resolve();
    act(() => {
      write = result.current.onArrowClick("w1", START - 30 * 60_000, START + 3600_000);
    });
    expect(result.current.overrides.get("w1")?.started).toBe(START - 30 * 60_000);
    expect(result.current.inFlight).toEqual(["w1"]);

    await act(async () => {
      await expect(write).rejects.toBe("Jira refused the worklog: the issue is locked");
    });
    expect(result.current.overrides.size).toBe(0);
    expect(result.current.inFlight).toEqual([]);
  });

  it("settles quietly when the core takes the write", async () => {
    const core = new FakeCore().install();
    core.worklogs = [{ ...record, issueKey: "QU-1" }];
    const { wrapper } = queryWrapper();
    const { result } = renderHook(() => useTimelineEdits([entry]), { wrapper });
    let write: Promise<unknown> = Promise.resolve();
    act(() => {
      write = result.current.onArrowClick("w1", START - 30 * 60_000, START + 3600_000);
    });
    await act(async () => {
      await expect(write).resolves.toBeUndefined();
    });
    expect(result.current.overrides.size).toBe(0);
  });
});
