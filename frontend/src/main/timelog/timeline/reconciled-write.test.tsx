// A timeline write of a worklog that Jira gives its own id while the write runs: it settles under
// the id the entry has by then, so the row and the block are free again.
import { act, renderHook, waitFor } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import type { LogEntry } from "../../../shared/types";
import { FakeCore, jiraStarted } from "../../../test/fake-core";
import { queryWrapper } from "../../../test/query-wrapper";
import { useTimelineEdits } from "../use-timeline-edits";

const START = new Date(2026, 11, 16, 10, 30).getTime();
const entryWithId = (id: string): LogEntry => ({
  kind: "jira",
  issue: { issueKey: "QU-1", issueId: "101", summary: "Work" },
  entry: {
    id,
    issueId: "101",
    authorAccountId: "acc-1",
    started: jiraStarted(START),
    timeSpentSeconds: 3600,
    comment: null,
    clientId: "tmp_1",
  },
  started: new Date(START),
});

describe("a timeline write whose worklog is reconciled while it runs", () => {
  it("settles under Jira's id: no override and nothing in flight remain", async () => {
    const core = new FakeCore().install();
    let release = () => undefined as void;
    core.handle("update_worklog", () => new Promise((r) => (release = () => r(null))));
    const { wrapper } = queryWrapper();
    const { result, rerender } = renderHook(({ entries }) => useTimelineEdits(entries), {
      wrapper,
      initialProps: { entries: [entryWithId("tmp_1")] },
    });

    let write: Promise<unknown> = Promise.resolve();
    act(() => {
      write = result.current.onArrowClick("tmp_1", START - 30 * 60_000, START + 3600_000);
    });
    await waitFor(() => expect(core.callsOf("update_worklog")).toHaveLength(1));
    act(() => result.current.reconcile("tmp_1", "5001"));
    rerender({ entries: [entryWithId("5001")] });
    expect(result.current.inFlight).toEqual(["5001"]);
    expect(result.current.overrides.has("5001")).toBe(true);

    await act(async () => {
      release();
      await write;
    });
    expect(result.current.overrides.size).toBe(0);
    expect(result.current.inFlight).toEqual([]);
  });
});
