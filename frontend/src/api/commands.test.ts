import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeCore } from "../test/fake-core";
import * as api from "./commands";
import { WRAPPER_TABLE } from "../test/wrapper-table";

let core: FakeCore;
beforeEach(() => {
  core = new FakeCore().install();
  // Every command answers null here, unless the row's command needs a shaped answer.
  for (const [, , cmd] of WRAPPER_TABLE)
    if (!["search_jira_issues", "refresh_cache"].includes(cmd)) core.handle(cmd, () => null);
});

describe("command wrappers", () => {
  it.each(WRAPPER_TABLE)("%s sends its command with every argument key", async (_name, call, cmd, args) => {
    await call();
    expect(core.calls).toHaveLength(1);
    expect(core.calls[0].cmd).toBe(cmd);
    // toStrictEqual: a key left out would differ from a key sent as null.
    expect(core.calls[0].args).toStrictEqual(args);
  });

  it("covers every exported wrapper", () => {
    const exported = Object.entries(api)
      .filter(([name, value]) => typeof value === "function" && name !== "markWorklogRangeForceFresh")
      .map(([name]) => name)
      .sort();
    const tested = [...new Set(WRAPPER_TABLE.map(([name]) => name.split(" ")[0]))].sort();
    expect(tested).toEqual(exported);
  });

  it("passes the core's answer through unchanged", async () => {
    const answer = { isRunning: true, issueKey: "QU-1", issueId: "1", startedAt: 5, comment: null };
    core.handle("get_timer_state", () => answer);
    await expect(api.getTimerState()).resolves.toStrictEqual(answer);
  });

  it("rejects with the core's error text", async () => {
    core.handle("assign_ticket_to_active_timer", () => {
      throw "no active timer";
    });
    await expect(api.assignTicketToActiveTimer("QU-1", "1")).rejects.toBe("no active timer");
  });
});

describe("fetchIssueByKey", () => {
  const issue = (issueKey: string) => ({ issueKey, issueId: issueKey.replace(/\D/g, ""), summary: "" });

  it("answers the record whose key matches exactly", async () => {
    core.handle("search_jira_issues", () => [issue("QU-10"), issue("QU-1"), issue("QU-100")]);
    await expect(api.fetchIssueByKey("QU-1")).resolves.toMatchObject({ issueKey: "QU-1" });
  });

  it("answers null when only a record differing in letter case is found", async () => {
    core.handle("search_jira_issues", () => [issue("qu-1")]);
    await expect(api.fetchIssueByKey("QU-1")).resolves.toBeNull();
  });

  it("rejects when the search fails", async () => {
    core.handle("search_jira_issues", () => {
      throw "HTTP error: timeout";
    });
    await expect(api.fetchIssueByKey("QU-1")).rejects.toBe("HTTP error: timeout");
  });
});

describe("forced-fresh worklog ranges", () => {
  beforeEach(() => vi.useFakeTimers({ now: 1_700_000_000_000 }));
  afterEach(() => vi.useRealTimers());

  const forceFreshAfter = async (elapsedMs: number) => {
    api.markWorklogRangeForceFresh();
    vi.advanceTimersByTime(elapsedMs);
    await api.getWorklogRange("2024-03-10", "2024-03-10", 0, 1);
    return core.calls.at(-1)?.args?.forceFresh;
  };

  it.each([
    ["4.9 s after the mark", 4900, true],
    ["5.1 s after the mark", 5100, false],
  ])("sends forceFresh %s", async (_name, elapsed, expected) => {
    expect(await forceFreshAfter(elapsed)).toBe(expected);
  });

  it("forces every range fetched within the window, not only the first", async () => {
    api.markWorklogRangeForceFresh();
    await api.getWorklogRange("2024-03-10", "2024-03-10", 0, 1);
    await api.getWorklogRange("2024-03-11", "2024-03-11", 2, 3);
    expect(core.callsOf("get_worklog_range").map((c) => c.args?.forceFresh)).toEqual([true, true]);
  });
});

describe("refreshCache", () => {
  it("hands every progress message on and settles after the last one", async () => {
    core.refreshPages = [100, 100, 7];
    const seen: unknown[] = [];
    await api.refreshCache((m) => seen.push(m));
    expect(seen).toEqual([
      { synced: 100, done: false, error: null },
      { synced: 200, done: false, error: null },
      { synced: 207, done: true, error: null },
    ]);
    expect(core.channels.size).toBe(0);
  });

  it("waits for a last message that arrives after the answer", async () => {
    core.handle("refresh_cache", (args, c) => {
      setTimeout(() => c.send(args.onEvent, { synced: 3, done: true, error: null }), 20);
      return null;
    });
    const seen: unknown[] = [];
    await api.refreshCache((m) => seen.push(m));
    expect(seen).toEqual([{ synced: 3, done: true, error: null }]);
  });

  it("rejects with the error text after its failure message", async () => {
    core.refreshPages = [100, 100];
    core.refreshError = "API error (401): Unauthorized";
    const seen: unknown[] = [];
    await expect(api.refreshCache((m) => seen.push(m))).rejects.toBe("API error (401): Unauthorized");
    expect(seen.at(-1)).toEqual({ synced: 100, done: true, error: "API error (401): Unauthorized" });
    expect(core.channels.size).toBe(0);
  });
});

describe("refreshCache failing without a message", () => {
  it("rejects at once, without waiting for a last message", async () => {
    vi.useFakeTimers();
    core.handle("refresh_cache", () => {
      throw "Config error: no configuration";
    });
    let rejected: unknown = null;
    const run = api.refreshCache(() => undefined).catch((err: unknown) => (rejected = err));
    await vi.advanceTimersByTimeAsync(0);
    expect(rejected).toBe("Config error: no configuration");
    await run;
    expect(core.channels.size).toBe(0);
    vi.useRealTimers();
  });
});

describe("another window", () => {
  it("keeps its own forced-fresh deadline", async () => {
    api.markWorklogRangeForceFresh();
    vi.resetModules();
    const otherWindow = await import("./commands");
    await otherWindow.getWorklogRange("2024-03-10", "2024-03-10", 0, 1);
    expect(core.calls.at(-1)?.args?.forceFresh).toBe(false);
  });
});
