import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { useEffect, useMemo, useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { UDS_KEYS, udsReady, udsSet } from "../../api/uds";
import { useTimerState } from "../../hooks/queries";
import { readQueue } from "../../offline/draft-queue";
import type { IssueRecord } from "../../shared/types";
import { FakeCore } from "../../test/fake-core";
import { queryWrapper } from "../../test/query-wrapper";
import { RemoteTimerFollower } from "../shell/active-timer";
import { useShellTimerActions } from "../shell/timer-actions";
import type { ShellTimerActions } from "./actions";
import { listWidth, ShellTimerBar } from "./timer-bar";

// The first render of a file loads the component library; a loaded machine takes seconds for it.

const createDraft = vi.hoisted(() => vi.fn());
vi.mock("../../offline/drafts-api", () => ({
  createDraft,
  listDrafts: async () => [],
  updateDraft: async () => undefined,
  deleteDraft: async () => undefined,
  draftsBackend: { createDraft, updateDraft: async () => undefined, deleteDraft: async () => undefined },
}));

const PROJ1: IssueRecord = {
  issueKey: "PROJ-1",
  issueId: "10001",
  summary: "Write the report",
  statusCategory: "indeterminate",
};
const PROJ2: IssueRecord = { issueKey: "PROJ-2", issueId: "10002", summary: "Review", statusCategory: "indeterminate" };
const MIN = 60_000;

let core: FakeCore;
/** What the harness exposes to the tests. */
const tap = {} as { actions: ShellTimerActions; select: (issue: IssueRecord | null) => void };

/** The shell's timer wiring: the timer-state query, the shell's actions and the bar. */
function ShellTimer() {
  const timer = useTimerState();
  const follower = useMemo(() => new RemoteTimerFollower(), []);
  const [selection, setSelection] = useState<IssueRecord | null>(null);
  const actions = useShellTimerActions(null, follower, setSelection);
  useEffect(() => {
    tap.actions = actions;
    tap.select = setSelection;
  }, [actions]);
  return <ShellTimerBar timer={timer.data} actions={actions} selection={selection} onSelectionChange={setSelection} />;
}

function renderBar() {
  const { wrapper, client } = queryWrapper();
  render(<ShellTimer />, { wrapper });
  return client;
}

const at = (h: number, m: number, s = 0, day = 5) => new Date(2026, 0, day, h, m, s).getTime();
const button = () => screen.getByTestId("start-stop") as HTMLButtonElement;

beforeEach(async () => {
  core = new FakeCore().install();
  core.issues = [PROJ1, PROJ2];
  await udsReady;
  udsSet(UDS_KEYS.PENDING_DRAFTS, []);
  createDraft.mockReset();
  // Only the clock is fake: the bar's own timers and the queries run on real time.
  vi.useFakeTimers({ toFake: ["Date"] });
});
afterEach(() => vi.useRealTimers());

describe("the timer bar against the core's timer", () => {
  it("starts an untouched field at the current minute and shows the seconds since at once", async () => {
    vi.setSystemTime(at(10, 15, 45));
    renderBar();
    fireEvent.click(button());
    await waitFor(() => expect(core.callsOf("start_timer")).toHaveLength(1));
    expect(core.callsOf("start_timer")[0].args).toEqual({
      issueKey: null,
      issueId: null,
      startedAtMs: at(10, 15),
      comment: null,
    });
    expect((await screen.findByTestId("running-time")).textContent).toContain("00:00:45");
  });

  it("moves a running start typed as a later clock time to the day before", async () => {
    vi.setSystemTime(at(0, 10));
    core.timer = { issueKey: null, issueId: null, startedAt: at(0, 5), comment: null };
    renderBar();
    await screen.findByTestId("running-time");
    fireEvent.change(screen.getByLabelText("Start time"), { target: { value: "23:30" } });
    await waitFor(() => expect(core.callsOf("update_timer_start")).toHaveLength(1));
    expect(core.callsOf("update_timer_start")[0].args).toEqual({ startedAtMs: at(23, 30, 0, 4) });
    expect(screen.getByTestId("running-time").textContent).toContain("00:40:00");
  });

  it.each([
    ["an invalid text moves the start to the current minute", "7:5", at(9, 42)],
    ["minute 60 is no clock time and moves the start to the current minute", "9:60", at(9, 42)],
    ["leaving the untouched field drops the start's seconds", null, at(9, 3)],
  ])("leaving the start-time field of a running timer: %s", async (_name, typed, expected) => {
    vi.setSystemTime(at(9, 42, 30));
    core.timer = { issueKey: null, issueId: null, startedAt: at(9, 3, 17), comment: null };
    renderBar();
    await screen.findByTestId("running-time");
    const field = screen.getByLabelText("Start time");
    fireEvent.focus(field);
    if (typed !== null) fireEvent.change(field, { target: { value: typed } });
    fireEvent.blur(field);
    await waitFor(() => expect(core.callsOf("update_timer_start").at(-1)?.args).toEqual({ startedAtMs: expected }));
  });

  it.each([
    ["starts at a start typed before Start, after the idle clock has ticked", "9:30", at(9, 30)],
    ["starts now for a typed minute 60", "9:60", at(10, 15, 45)],
  ])("%s", async (_name, typed, expected) => {
    vi.setSystemTime(at(10, 15, 45));
    renderBar();
    fireEvent.change(screen.getByLabelText("Start time"), { target: { value: typed } });
    // The idle field follows the clock until the user types into it; it ticks every 2 s.
    await act(() => new Promise((r) => setTimeout(r, 2_100)));
    expect((screen.getByLabelText("Start time") as HTMLInputElement).value).toBe(typed);
    fireEvent.click(button());
    await waitFor(() => expect(core.callsOf("start_timer")).toHaveLength(1));
    expect(core.callsOf("start_timer")[0].args).toMatchObject({ startedAtMs: expected });
  });

  it("queues the draft of a ticketless timer stopped while offline and says it was saved", async () => {
    vi.setSystemTime(at(11, 0));
    core.handle("get_connectivity", () => ({ online: false, since: 0 }));
    core.timer = { issueKey: null, issueId: null, startedAt: at(10, 35), comment: "notes" };
    renderBar();
    await screen.findByTestId("running-time");
    // The connectivity answer arrives with the first round of queries.
    await act(async () => new Promise((r) => setTimeout(r, 20)));
    fireEvent.click(button());
    expect(await screen.findByText("Draft saved")).toBeTruthy();
    expect(createDraft).not.toHaveBeenCalled();
    expect(readQueue()).toMatchObject([
      { kind: "create", startedAtMs: at(10, 35), durationSec: 25 * 60, comment: "notes" },
    ]);
  });

  it("turns Stop into Discard while Shift is held over it, and discards without a worklog", async () => {
    vi.setSystemTime(at(9, 30));
    core.timer = { issueKey: PROJ1.issueKey, issueId: PROJ1.issueId, startedAt: at(9, 0), comment: null };
    renderBar();
    await screen.findByTestId("running-time");
    fireEvent.mouseEnter(button());
    fireEvent.keyDown(window, { key: "Shift" });
    expect(screen.getByRole("button", { name: "Discard" })).toBe(button());
    fireEvent.keyUp(window, { key: "Shift" });
    expect(screen.getByRole("button", { name: "Stop" })).toBe(button());
    fireEvent.keyDown(window, { key: "Shift" });
    fireEvent.click(button());
    expect(await screen.findByText("Record discarded")).toBeTruthy();
    expect(core.callsOf("discard_timer")).toHaveLength(1);
    expect(core.callsOf("stop_timer")).toHaveLength(0);
    expect(core.worklogs).toEqual([]);
  });

  it.each([
    ["an open issue starts when the check ends", "indeterminate", 1],
    ["an issue found closed does not start", "done", 0],
  ])("keeps a Start pressed while the issue is checked: %s", async (_name, status, starts) => {
    let answer = () => undefined as void;
    core.handle(
      "search_jira_issues",
      () => new Promise((r) => (answer = () => r([{ ...PROJ1, statusCategory: status }]))),
    );
    renderBar();
    act(() => tap.select(PROJ1));
    await waitFor(() => expect(button().textContent).toContain("Checking"));
    fireEvent.click(button());
    expect(core.callsOf("start_timer")).toHaveLength(0);
    await act(async () => answer());
    await waitFor(() => expect(button().textContent).not.toContain("Checking"));
    await waitFor(() => expect(core.callsOf("start_timer")).toHaveLength(starts));
    if (starts) expect(core.callsOf("start_timer")[0].args).toMatchObject({ issueKey: "PROJ-1", issueId: "10001" });
  });

  it("offers no Start for a selected issue whose live status is done", async () => {
    core.issues = [{ ...PROJ1, statusCategory: "done" }];
    renderBar();
    act(() => tap.select(PROJ1));
    await waitFor(() => expect(screen.getByLabelText("Ticket is closed")).toBeTruthy());
    expect(button().disabled).toBe(true);
    expect(button().textContent).toContain("Start");
  });
});

describe("quick start from a Time Log row", () => {
  const cases: {
    name: string;
    running: { issue: IssueRecord | null; minutes: number } | null;
    toast: string | null;
    stops: number;
    starts: number;
    queued: number;
  }[] = [
    {
      name: "on the running issue only selects it",
      running: { issue: PROJ1, minutes: 10 },
      toast: null,
      stops: 0,
      starts: 0,
      queued: 0,
    },
    {
      name: "after another issue's timer saves its worklog first",
      running: { issue: PROJ2, minutes: 10 },
      toast: "Worklog saved",
      stops: 1,
      starts: 1,
      queued: 0,
    },
    {
      name: "after a short timer saves nothing and says nothing",
      running: { issue: PROJ2, minutes: 0.5 },
      toast: null,
      stops: 1,
      starts: 1,
      queued: 0,
    },
    {
      name: "after a ticketless timer keeps its draft",
      running: { issue: null, minutes: 10 },
      toast: "Draft saved",
      stops: 1,
      starts: 1,
      queued: 1,
    },
    { name: "with no timer just starts", running: null, toast: null, stops: 0, starts: 1, queued: 0 },
  ];
  it.each(cases)("$name", async ({ running, toast, stops, starts, queued }) => {
    vi.setSystemTime(at(12, 0));
    createDraft.mockRejectedValue(new TypeError("Failed to fetch"));
    if (running)
      core.timer = {
        issueKey: running.issue?.issueKey ?? null,
        issueId: running.issue?.issueId ?? null,
        startedAt: at(12, 0) - running.minutes * MIN,
        comment: null,
      };
    renderBar();
    if (running) await screen.findByTestId("running-time");
    await act(() => tap.actions.quickStart(PROJ1));
    expect(core.callsOf("stop_timer")).toHaveLength(stops);
    expect(core.callsOf("start_timer")).toHaveLength(starts);
    expect(readQueue()).toHaveLength(queued);
    if (toast) expect(await screen.findByText(toast)).toBeTruthy();
    else expect(screen.queryByText(/Worklog saved|Draft saved/)).toBeNull();
    expect(core.timer?.issueKey).toBe(PROJ1.issueKey);
    expect(core.worklogs).toHaveLength(running?.issue === PROJ2 && running.minutes >= 1 ? 1 : 0);
    await waitFor(() => expect(screen.getByTestId("ticket-preview").textContent).toContain("PROJ-1"));
  });
});

describe("the bar's controls as a screen reader and the eye meet them", () => {
  const description = (el: HTMLElement) =>
    (el.getAttribute("aria-describedby") ?? "")
      .split(" ")
      .map((id) => document.getElementById(id)?.textContent ?? "")
      .join("");

  it("names Start and Stop by their labels; the hover tip only describes Stop", async () => {
    vi.setSystemTime(at(9, 30));
    renderBar();
    const start = screen.getByRole("button", { name: "Start" });
    expect(start.hasAttribute("aria-label")).toBe(false);
    expect(screen.queryByRole("button", { name: "Open" })).toBeNull();
    fireEvent.click(start);
    await screen.findByTestId("running-time");
    fireEvent.mouseEnter(button());
    const stop = screen.getByRole("button", { name: "Stop" });
    await waitFor(() => expect(description(stop)).toBe("Hold ⇧ + click to discard"));
    expect(screen.getByRole("button", { name: "Add a note" })).toBeTruthy();
  });

  it("draws the placeholder over the field and fades it out when the user types", async () => {
    renderBar();
    expect(screen.getByTestId("ticket-placeholder").textContent).toBe("Start tracking…");
    expect(screen.getByRole("combobox", { name: "Ticket" }).getAttribute("placeholder")).toBe("");
    fireEvent.change(screen.getByRole("combobox", { name: "Ticket" }), { target: { value: "PRO" } });
    await waitFor(() => expect(screen.queryByTestId("ticket-placeholder")).toBeNull());
  });

  it("keeps the last issue's preview while it fades out", async () => {
    renderBar();
    act(() => tap.select(PROJ1));
    expect(screen.getByTestId("ticket-preview").textContent).toContain("PROJ-1");
    act(() => tap.select(null));
    expect(screen.getByTestId("ticket-preview").getAttribute("data-leaving")).toBe("true");
    expect(screen.getByTestId("ticket-preview").textContent).toContain("PROJ-1");
    await waitFor(() => expect(screen.queryByTestId("ticket-preview")).toBeNull());
  });

  it.each([
    // field, window, list
    [600, 1100, 689],
    [380, 800, 469],
    [200, 600, 289],
    [560, 600, 584],
  ])("a field %i px wide in a window of %i px opens a list %i px wide", (field, win, list) => {
    expect(listWidth(field, win)).toBe(list);
  });
});
