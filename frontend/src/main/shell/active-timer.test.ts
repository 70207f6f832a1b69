import { QueryClient } from "@tanstack/react-query";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { getTimerState } from "../../api/commands";
import { QK } from "../../hooks/query-keys";
import { FakeCore } from "../../test/fake-core";
import { RemoteTimerFollower, saneStart, TIMER_SEEN_KEY, type ActiveTimerRow } from "./active-timer";

const NOW = Date.UTC(2026, 0, 5, 12, 0, 0);
const MIN = 60_000;
const iso = (ms: number) => new Date(ms).toISOString();
const running = (key: string, startMs: number, writtenMs = startMs): ActiveTimerRow => ({
  is_running: true,
  jira_issue_key: key,
  start_time: iso(startMs),
  updated_at: iso(writtenMs),
});

let core: FakeCore;
let client: QueryClient;
let follower: RemoteTimerFollower;
/** The follower's clock. */
let clock = NOW;
const stopTicketless = vi.fn(async () => {
  await core.invoke("stop_timer");
});

/** The window's view of the core's timer, as the 1 s poll leaves it. */
async function poll() {
  const state = await getTimerState();
  client.setQueryData(QK.timerState, state);
  follower.observe(state);
}

const apply = async (row: ActiveTimerRow) => {
  await follower.apply(row, { client, stopTicketless });
  await poll();
};

beforeEach(async () => {
  core = new FakeCore().install();
  core.now = () => NOW;
  core.handle("resolve_issue_id_by_key", (a) => (String(a.issueKey).startsWith("PROJ-") ? `id-${a.issueKey}` : null));
  client = new QueryClient();
  clock = NOW;
  localStorage.removeItem(TIMER_SEEN_KEY);
  follower = new RemoteTimerFollower(() => clock);
  stopTicketless.mockClear();
  await poll();
});

const commands = () => core.calls.map((c) => c.cmd).filter((c) => c !== "get_timer_state");

describe("following another device's timer", () => {
  it("a switch elsewhere ends the timer it saved there without saving it here again", async () => {
    await apply(running("PROJ-1", NOW - 30 * MIN));
    await apply(running("PROJ-2", NOW, NOW + 1));
    expect(commands()).toEqual([
      "resolve_issue_id_by_key",
      "start_timer",
      "resolve_issue_id_by_key",
      "stop_timer_no_save",
      "start_timer",
    ]);
    expect(core.worklogs).toEqual([]);
    expect(core.timer).toMatchObject({ issueKey: "PROJ-2", startedAt: NOW });
  });

  it("a timer this window published is not saved twice when another device switches away from it", async () => {
    follower.rememberPublished("PROJ-1", NOW - 30 * MIN);
    core.timer = { issueKey: "PROJ-1", issueId: "id-PROJ-1", startedAt: NOW - 30 * MIN, comment: null };
    await poll();
    await apply(running("PROJ-2", NOW, NOW + 1));
    expect(core.callsOf("stop_timer_no_save")).toHaveLength(1);
    expect(core.worklogs).toEqual([]);
  });

  it("a local timer the row never described is left to the core's stop with save", async () => {
    core.timer = { issueKey: "PROJ-3", issueId: "id-PROJ-3", startedAt: NOW - 30 * MIN, comment: null };
    await poll();
    await apply(running("PROJ-2", NOW, NOW + 1));
    expect(core.callsOf("stop_timer_no_save")).toHaveLength(0);
    expect(core.worklogs).toHaveLength(1);
  });

  it("a ticketless local timer keeps its time through the shell's stop", async () => {
    core.timer = { issueKey: null, issueId: null, startedAt: NOW - 30 * MIN, comment: null };
    await poll();
    await apply(running("PROJ-2", NOW, NOW + 1));
    expect(stopTicketless).toHaveBeenCalledTimes(1);
    expect(core.callsOf("stop_timer_no_save")).toHaveLength(0);
    expect(core.timer).toMatchObject({ issueKey: "PROJ-2" });
  });

  // The timer starts at NOW - 30 min and this computer sees it at `seenMs`; `restart`: the row is
  // read by a new window (the program started again), which has only local storage's record.
  it.each([
    ["written after the local start ends it without a worklog", NOW - 30 * MIN, NOW - 10 * MIN, false, 1],
    ["written before the local start leaves it running", NOW - 30 * MIN, NOW - 40 * MIN, false, 0],
    [
      "written after the start but before it was first seen here leaves it running",
      NOW - 5 * MIN,
      NOW - 10 * MIN,
      false,
      0,
    ],
    [
      "read after a restart, written before the timer was first seen, leaves it running",
      NOW - 5 * MIN,
      NOW - 10 * MIN,
      true,
      0,
    ],
    ["read after a restart, written after the timer was first seen, ends it", NOW - 20 * MIN, NOW - 10 * MIN, true, 1],
  ])("a stopped row %s", async (_name, seenMs, writtenMs, restart, stops) => {
    core.timer = { issueKey: "PROJ-1", issueId: "id-PROJ-1", startedAt: NOW - 30 * MIN, comment: null };
    clock = seenMs;
    await poll();
    clock = NOW;
    if (restart) follower = new RemoteTimerFollower(() => clock);
    await apply({ is_running: false, updated_at: iso(writtenMs) });
    expect(core.callsOf("stop_timer_no_save")).toHaveLength(stops);
    expect(core.worklogs).toEqual([]);
  });

  it("a running row written before the local timer last ended does not start it again", async () => {
    core.timer = { issueKey: "PROJ-1", issueId: "id-PROJ-1", startedAt: NOW - 30 * MIN, comment: null };
    await poll();
    core.timer = null;
    await poll();
    await apply(running("PROJ-1", NOW - 30 * MIN, NOW - 30 * MIN));
    expect(core.callsOf("start_timer")).toHaveLength(0);
  });

  it("an issue that cannot be resolved starts nothing and warns", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    await apply(running("OTHER-9", NOW));
    expect(core.callsOf("start_timer")).toHaveLength(0);
    expect(warn).toHaveBeenCalledWith("[timer-sync] could not resolve issueId for", "OTHER-9");
    warn.mockRestore();
  });
});

describe("rows that cannot drive the core", () => {
  it.each([
    ["a key carrying a query", { jira_issue_key: "PROJ-1 OR 1=1" }],
    ["a lower-case key", { jira_issue_key: "proj-1" }],
    ["a key that is not text", { jira_issue_key: 42 }],
    ["an unreadable start", { start_time: "yesterday" }],
    ["a start before 2000", { start_time: "1970-01-01T00:00:00.000Z" }],
    ["a start days ahead", { start_time: iso(NOW + 3 * 86_400_000) }],
  ])("%s is ignored", async (_name, patch) => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    await apply({ ...running("PROJ-1", NOW), ...patch });
    expect(commands()).toEqual([]);
    warn.mockRestore();
  });

  it("a sane start is read as epoch ms", () => {
    expect(saneStart(iso(NOW - MIN), NOW)).toBe(NOW - MIN);
  });
});
