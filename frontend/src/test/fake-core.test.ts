import { beforeEach, describe, expect, it, vi } from "vitest";
import * as api from "../api/commands";
import { listen } from "../api/events";
import { FakeCore } from "./fake-core";

// The fake models the core's rules that front-end tests lean on; these rows keep it honest.
let core: FakeCore;
let now: number;
beforeEach(() => {
  core = new FakeCore().install();
  now = Date.UTC(2024, 2, 10, 9, 0);
  core.now = () => now;
});

describe("FakeCore timer", () => {
  it.each<[string, string | null, string | null, number, string]>([
    ["under a minute", "QU-1", "10001", 59, "noOp"],
    ["without an issue", null, null, 600, "draft"],
    ["with an issue", "QU-1", "10001", 600, "jira"],
  ])("stops a timer %s with the matching kind", async (_name, key, id, seconds, kind) => {
    const saved = vi.fn();
    const unlisten = await listen("worklog-saved", (e) => saved(e.payload));
    const start = now;
    await api.startTimer(key, id);
    now += seconds * 1000;
    const result = await api.stopTimer();
    expect(result.kind).toBe(kind);
    expect(saved).toHaveBeenCalledWith(start);
    if (result.kind === "draft")
      expect(result).toEqual({ kind: "draft", startedAtMs: start, durationSec: seconds, comment: null });
    if (result.kind === "jira") expect(result.worklogId).toMatch(/^tmp_/);
    expect((await api.getTimerState()).isRunning).toBe(false);
    unlisten();
  });

  it("answers noOp with no timer and refuses to assign an issue to none", async () => {
    await expect(api.stopTimer()).resolves.toEqual({ kind: "noOp" });
    await expect(api.assignTicketToActiveTimer("QU-1", "1")).rejects.toBe("no active timer");
  });
});

describe("FakeCore worklogs", () => {
  it("lists created worklogs of a range in the core's form", async () => {
    core.issues = [{ issueKey: "QU-1", issueId: "10001", summary: "Review" }];
    const started = Date.UTC(2024, 2, 10, 8, 0);
    await api.createWorklog("10001", started, 900, "notes");
    const range = await api.getWorklogRange(
      "2024-03-10",
      "2024-03-10",
      Date.UTC(2024, 2, 10),
      Date.UTC(2024, 2, 10, 23, 59, 59, 999),
    );
    expect(range.entries).toEqual([
      expect.objectContaining({
        issueKey: "QU-1",
        started: "2024-03-10T08:00:00.000+0000",
        timeSpentSeconds: 900,
        syncState: "pending_create",
      }),
    ]);
    expect(range.issues[0].summary).toBe("Review");
  });

  it("emits events on demand", async () => {
    const seen = vi.fn();
    await listen("connectivity-changed", (e) => seen(e.payload));
    core.emit("connectivity-changed", { online: false, since: 5 });
    expect(seen).toHaveBeenCalledWith({ online: false, since: 5 });
  });
});
