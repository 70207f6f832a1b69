import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createWindowQueryClient } from "../hooks/query-client";
import { GearIcon } from "../shared/components/icons";
import type { BrowserContext, IssueRecord } from "../shared/types";
import { FakeCore, jiraStarted } from "../test/fake-core";
import { PopoverPage } from "./popover-page";

// The first render of a file loads the component library; a loaded machine takes seconds for it.

const createDraft = vi.hoisted(() => vi.fn());
vi.mock("../offline/drafts-api", () => ({
  createDraft,
  listDrafts: async () => [],
  updateDraft: async () => undefined,
  deleteDraft: async () => undefined,
  draftsBackend: { createDraft, updateDraft: async () => undefined, deleteDraft: async () => undefined },
}));

const issue = (key: string, summary = `Summary of ${key}`, extra: Partial<IssueRecord> = {}): IssueRecord => ({
  issueKey: key,
  issueId: `id-${key}`,
  summary,
  statusCategory: "indeterminate",
  ...extra,
});

let core: FakeCore;
let browser: BrowserContext;
let recent: IssueRecord[];
let goal: number | null;

function renderPopover() {
  render(<PopoverPage client={createWindowQueryClient("popover")} />);
}

const startRunning = (key: string, agoMs: number, comment: string | null = null) => {
  core.timer = { issueKey: key, issueId: `id-${key}`, startedAt: Date.now() - agoMs, comment };
};
const stopButton = () => screen.findByRole("button", { name: "Stop timer" });
const row = (key: string) => screen.findByRole("button", { name: new RegExp(`^${key}`) });

beforeEach(() => {
  core = new FakeCore("tray-popover").install();
  browser = { active: null, others: [] };
  recent = [];
  goal = null;
  core.issues = [issue("QU-1"), issue("QU-2")];
  core
    .handle("get_browser_context", () => browser)
    .handle("get_recent_issues", () => recent)
    .handle("get_daily_goal", () => goal)
    .handle("get_current_user", () => ({ accountId: "acc-1", displayName: "Ada", avatarDataUrl: null }));
  createDraft.mockReset();
});
afterEach(() => vi.useRealTimers());

describe("stopping from the popover", () => {
  it.each([
    ["a stop under 60 s shows no notice", 30_000, null],
    ["a stop with a worklog says so", 120_000, "Worklog saved"],
  ])("%s", async (_name, ago, toast) => {
    startRunning("QU-1", ago);
    renderPopover();
    fireEvent.click(await stopButton());
    expect(await screen.findByText("No timer running")).toBeTruthy();
    await waitFor(() => expect(core.callsOf("stop_timer")).toHaveLength(1));
    if (toast) expect(await screen.findByText(toast)).toBeTruthy();
    else {
      await new Promise((r) => setTimeout(r, 100));
      expect(screen.queryByRole("alert")).toBeNull();
    }
  });

  // The Stop button shows only for a timer with an issue; the core answers a draft when the
  // timer lost its issue between two polls.
  const draftAnswer = () =>
    core.handle("stop_timer", () => {
      core.timer = null;
      return { kind: "draft", startedAtMs: 1_000_000, durationSec: 150, comment: "notes" };
    });

  it("saves a draft answer at the backend and says Draft saved", async () => {
    startRunning("QU-1", 150_000);
    draftAnswer();
    createDraft.mockResolvedValue({
      id: "d1",
      startedAtMs: 1_000_000,
      durationSec: 150,
      comment: "notes",
      createdAt: 1,
    });
    renderPopover();
    fireEvent.click(await stopButton());
    expect(await screen.findByText("Draft saved")).toBeTruthy();
    expect(createDraft).toHaveBeenCalledWith({ startedAtMs: 1_000_000, durationSec: 150, comment: "notes" });
    expect(core.callsOf("keep_draft")).toHaveLength(0);
  });

  it("hands a draft the backend refused to the core, for the main window's queue, with a warning", async () => {
    startRunning("QU-1", 150_000);
    draftAnswer();
    createDraft.mockRejectedValue(new Error("Not signed in"));
    renderPopover();
    fireEvent.click(await stopButton());
    expect(await screen.findByText("Draft saved offline — Not signed in")).toBeTruthy();
    expect(core.callsOf("keep_draft").map((c) => c.args)).toEqual([
      { startedAtMs: 1_000_000, durationSec: 150, comment: "notes" },
    ]);
    expect(core.keptDrafts).toHaveLength(1);
  });

  it("says the draft was not saved only when neither the backend nor the core took it", async () => {
    startRunning("QU-1", 150_000);
    draftAnswer();
    createDraft.mockRejectedValue(new Error("Failed to fetch"));
    core.handle("keep_draft", () => {
      throw "database is locked";
    });
    renderPopover();
    fireEvent.click(await stopButton());
    expect(await screen.findByText("Couldn't save 2m draft — database is locked")).toBeTruthy();
  });

  it("shows a failed stop and keeps the timer", async () => {
    startRunning("QU-1", 150_000);
    core.handle("stop_timer", () => {
      throw "disk full";
    });
    renderPopover();
    fireEvent.click(await stopButton());
    expect(await screen.findByText("Stop failed: disk full")).toBeTruthy();
    expect(await stopButton()).toBeTruthy();
  });
});

describe("one command per press", () => {
  it("ignores a second stop press while the first runs", async () => {
    startRunning("QU-1", 150_000);
    let release: () => void = () => undefined;
    core.handle("stop_timer", () => new Promise((r) => (release = () => r({ kind: "jira", worklogId: "tmp_1" }))));
    renderPopover();
    const button = await stopButton();
    fireEvent.click(button);
    fireEvent.click(button);
    await waitFor(() => expect(core.callsOf("stop_timer")).toHaveLength(1));
    core.timer = null;
    act(() => release());
    expect(await screen.findByText("Worklog saved")).toBeTruthy();
    expect(core.callsOf("stop_timer")).toHaveLength(1);
  });

  it("ignores presses on issue rows while a start runs", async () => {
    recent = [issue("QU-1"), issue("QU-2")];
    let release: () => void = () => undefined;
    core.handle("start_timer", () => new Promise((r) => (release = () => r(null))));
    renderPopover();
    const first = await row("QU-1");
    const second = await row("QU-2");
    fireEvent.click(first);
    fireEvent.click(first);
    fireEvent.click(second);
    await waitFor(() => expect(core.callsOf("start_timer")).toHaveLength(1));
    act(() => release());
    await waitFor(() => expect(core.callsOf("get_timer_state").length).toBeGreaterThan(1));
    expect(core.callsOf("start_timer").map((c) => c.args)).toEqual([
      { issueKey: "QU-1", issueId: "id-QU-1", startedAtMs: null, comment: null },
    ]);
  });
});

describe("issue rows", () => {
  it("starts a recent issue without a notice and switches with one", async () => {
    recent = [issue("QU-1"), issue("QU-2")];
    renderPopover();
    fireEvent.click(await row("QU-1"));
    expect(await screen.findByText("Running")).toBeTruthy();
    fireEvent.click(await row("QU-2"));
    expect(await screen.findByText("Switched to QU-2")).toBeTruthy();
    expect(core.callsOf("switch_timer_to_issue").map((c) => c.args)).toEqual([
      { issueKey: "QU-2", issueId: "id-QU-2" },
    ]);
  });

  it("shows a failed start", async () => {
    recent = [issue("QU-1")];
    core.handle("start_timer", () => {
      throw "Error: store failed";
    });
    renderPopover();
    fireEvent.click(await row("QU-1"));
    expect(await screen.findByText("Action failed: Error: store failed")).toBeTruthy();
  });

  it("shows what the browser reported as text and starts only real issue keys from it", async () => {
    const markup = '<img src=x onerror="window.__owned=1">';
    browser = { active: issue("QU-7", markup), others: [issue("bad<b>key</b>-1", "Tab <script>")] };
    renderPopover();
    const viewing = await screen.findByRole("region", { name: "Currently viewing" });
    expect(within(viewing).getByText(markup)).toBeTruthy();
    expect(document.querySelector("img[src=x]")).toBeNull();
    const other = within(await screen.findByRole("region", { name: "Other browser tabs" })).getByRole("button");
    expect(other.textContent).toContain("bad<b>key</b>-1");
    expect((other as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(other);
    fireEvent.click(await row("QU-7"));
    await waitFor(() => expect(core.callsOf("start_timer")).toHaveLength(1));
    expect(core.callsOf("start_timer")[0].args).toMatchObject({ issueKey: "QU-7" });
  });

  it("follows a tray-popover:refresh at once", async () => {
    renderPopover();
    await screen.findByText("No timer running");
    expect(screen.queryByRole("region", { name: "Currently viewing" })).toBeNull();
    browser = { active: issue("QU-2"), others: [] };
    act(() => core.emit("tray-popover:refresh"));
    expect(await screen.findByRole("region", { name: "Currently viewing" })).toBeTruthy();
  });
});

describe("the note", () => {
  it("keeps 1000 of 1001 typed characters and sends spaces as null 400 ms after typing", async () => {
    startRunning("QU-1", 5000, "old");
    renderPopover();
    const field = (await screen.findByRole("textbox", { name: "Note" })) as HTMLInputElement;
    fireEvent.focus(field);
    fireEvent.change(field, { target: { value: "x".repeat(1001) } });
    expect(field.value).toHaveLength(1000);
    await waitFor(() => expect(core.callsOf("update_timer_comment")).toHaveLength(1));
    expect((core.callsOf("update_timer_comment")[0].args?.comment as string).length).toBe(1000);

    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    fireEvent.change(field, { target: { value: "   " } });
    act(() => vi.advanceTimersByTime(399));
    expect(core.callsOf("update_timer_comment")).toHaveLength(1);
    act(() => vi.advanceTimersByTime(1));
    expect(core.callsOf("update_timer_comment")[1].args).toEqual({ comment: null });
  });
});

describe("the goal line", () => {
  const logged = (seconds: number) => {
    core.worklogs = [
      {
        issueKey: "QU-1",
        id: "w1",
        issueId: "id-QU-1",
        authorAccountId: "acc-1",
        started: jiraStarted(new Date().setHours(0, 0, 1, 0)),
        timeSpentSeconds: seconds,
        comment: null,
        syncState: "synced",
        clientId: null,
      },
    ];
  };

  it("reads 0m / 8h with an empty bar, and 8h 30m / 8h full in the success colour", async () => {
    goal = 8;
    renderPopover();
    expect((await screen.findByTestId("goal-value")).textContent).toBe("0m / 8h");
    expect(screen.getByTestId("goal-fill").style.width).toBe("0%");
    expect(screen.getByTestId("goal-value").dataset.tone).toBe("secondary");
    logged(8.5 * 3600);
    act(() => core.emit("tray-popover:refresh"));
    await waitFor(() => expect(screen.getByTestId("goal-value").textContent).toBe("8h 30m / 8h"));
    expect(screen.getByTestId("goal-fill").style.width).toBe("100%");
    expect(screen.getByTestId("goal-value").dataset.tone).toBe("success");
  });

  it.each([
    ["a worklog saved in the main window", "worklog-saved", Date.now()],
    ["a worklog given Jira's id", "worklog-reconciled", { tempId: "tmp_1", realId: "w1" }],
  ])("follows %s", async (_name, event, payload) => {
    goal = 8;
    renderPopover();
    expect((await screen.findByTestId("goal-value")).textContent).toBe("0m / 8h");
    logged(3600);
    act(() => core.emit(event, payload));
    await waitFor(() => expect(screen.getByTestId("goal-value").textContent).toBe("1h 00m / 8h"));
  });

  it("follows daily-goal-changed, and a goal of 0 hides the line", async () => {
    renderPopover();
    await screen.findByText("No timer running");
    expect(screen.queryByText("Today goal")).toBeNull();
    act(() => core.emit("daily-goal-changed", 6));
    expect((await screen.findByTestId("goal-value")).textContent).toBe("0m / 6h");
    act(() => core.emit("daily-goal-changed", 0));
    await waitFor(() => expect(screen.queryByText("Today goal")).toBeNull());
  });
});

describe("keys and time format", () => {
  it.each([
    ["Open app", "timelog"],
    ["Open Quillo", "timelog"],
    ["Settings", "settings"],
    ["Today goal 0m / 8h", "goals"],
  ])("%s opens the main window's %s and hides the popover", async (name, view) => {
    goal = 8;
    renderPopover();
    fireEvent.click(await screen.findByRole("button", { name }));
    await waitFor(() => expect(core.callsOf("hide_tray_popover")).toHaveLength(1));
    expect(core.callsOf("open_main_window").map((c) => c.args)).toEqual([{ view }]);
  });

  it("draws the Settings button with the main window's gear", async () => {
    renderPopover();
    const icon = (await screen.findByRole("button", { name: "Settings" })).querySelector("svg");
    const gear = render(<GearIcon />).container.querySelector("svg");
    expect(icon?.innerHTML).toBe(gear?.innerHTML);
  });

  it("hides the window on Escape", async () => {
    renderPopover();
    await screen.findByText("No timer running");
    const event = new KeyboardEvent("keydown", { key: "Escape", cancelable: true });
    act(() => void window.dispatchEvent(event));
    expect(event.defaultPrevented).toBe(true);
    await waitFor(() => expect(core.callsOf("hide_tray_popover")).toHaveLength(1));
  });

  it.each([
    ["hm", /^00:01:0\d$/],
    ["h_long", /^0h 01m$/],
  ])('"widget-time-format" %s shows %s', async (stored, label) => {
    localStorage.setItem("widget-time-format", stored);
    startRunning("QU-1", 65_000);
    renderPopover();
    expect((await screen.findByTestId("elapsed")).textContent).toMatch(label);
  });
});

describe("while the window is hidden", () => {
  let visibility: DocumentVisibilityState;
  const turn = (next: DocumentVisibilityState) => {
    visibility = next;
    document.dispatchEvent(new Event("visibilitychange"));
  };
  beforeEach(() => {
    visibility = "visible";
    vi.spyOn(document, "visibilityState", "get").mockImplementation(() => visibility);
  });
  afterEach(() => vi.restoreAllMocks());

  it("asks the core nothing, and asks for every row at once when it shows", async () => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
    renderPopover();
    await screen.findByText("No timer running");
    await waitFor(() => expect(core.callsOf("get_recent_issues").length).toBeGreaterThan(0));
    act(() => turn("hidden"));
    const hiddenFrom = core.calls.length;
    // A minute hidden: the browser context (2 s), the recent issues (5 s), the timer (1 s) and
    // today's worklogs (60 s) would each have been asked for.
    act(() => vi.advanceTimersByTime(60_000));
    await act(async () => {});
    expect(core.calls.slice(hiddenFrom).map((c) => c.cmd)).toEqual([]);

    browser = { active: issue("QU-2"), others: [] };
    await act(async () => turn("visible"));
    const shown = new Set(core.calls.slice(hiddenFrom).map((c) => c.cmd));
    for (const cmd of ["get_browser_context", "get_recent_issues", "get_timer_state", "get_worklog_range"])
      expect(shown, cmd).toContain(cmd);
    expect(await screen.findByRole("region", { name: "Currently viewing" })).toBeTruthy();
  });
});
