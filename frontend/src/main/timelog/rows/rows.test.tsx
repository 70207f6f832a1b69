import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import type { FakeCore } from "../../../test/fake-core";
import type { WorklogRangeEntry } from "../../../shared/types";
import { installCore, ISSUES, mountInMain, worklog } from "../timelog-world";
import { JiraEntryRow } from "./jira-entry-row";

const DAY = [2026, 11, 16] as const;
const at = (h: number, m = 0, s = 0) => new Date(...DAY, h, m, s);

let core: FakeCore;
function mountRow(w: WorklogRangeEntry, issue = ISSUES[0], extra: { onQuickStart?: () => void } = {}) {
  core = installCore([w]);
  mountInMain(<JiraEntryRow entry={w} issue={issue} isClosed={issue.statusCategory === "done"} {...extra} />);
}

const field = (name: string) => screen.getByLabelText(name) as HTMLInputElement;
const type = (name: string, text: string) => {
  const input = field(name);
  act(() => input.focus());
  fireEvent.change(input, { target: { value: text } });
};
const leave = () => act(() => (document.activeElement as HTMLElement | null)?.blur());
const updates = () => core.callsOf("update_worklog").map((c) => c.args);

beforeEach(() => {
  localStorage.clear();
});

describe("a worklog row's fields", () => {
  // Each row: what it shows, the stored start and duration, what is typed (in order), the texts
  // shown before leaving, and what the core is asked (null: nothing).
  type Case = {
    name: string;
    start: Date;
    dur: number;
    typing: [field: string, text: string][];
    shows?: Partial<Record<"Start time" | "End time" | "Duration", string>>;
    sends: { durationSec: number; startedAtMs: number | null } | null;
  };
  const cases: Case[] = [
    {
      name: "a start of one minute digit restores the start",
      start: at(9),
      dur: 3600,
      typing: [["Start time", "9:5"]],
      sends: null,
    },
    {
      name: "23:30 to 00:30 is an hour ending the next day",
      start: at(23),
      dur: 3600,
      typing: [
        ["Start time", "23:30"],
        ["End time", "00:30"],
      ],
      shows: { Duration: "1h 0m" },
      sends: { durationSec: 3600, startedAtMs: at(23, 30).getTime() },
    },
    {
      name: "an end equal to the start is a whole day",
      start: at(9),
      dur: 3600,
      typing: [["End time", "09:00"]],
      shows: { Duration: "24h 0m" },
      sends: { durationSec: 86_400, startedAtMs: at(9).getTime() },
    },
    {
      name: "bare digits are minutes, the start stays",
      start: at(9),
      dur: 3600,
      typing: [["Duration", "90"]],
      shows: { "End time": "10:30" },
      sends: { durationSec: 5400, startedAtMs: null },
    },
    {
      name: "1h90m is two and a half hours",
      start: at(9),
      dur: 3600,
      typing: [["Duration", "1h90m"]],
      sends: { durationSec: 9000, startedAtMs: null },
    },
    { name: "0m restores the duration", start: at(9), dur: 3600, typing: [["Duration", "0m"]], sends: null },
    { name: "0 restores the duration", start: at(9), dur: 3600, typing: [["Duration", "0"]], sends: null },
    {
      name: "retyping the stored start sends nothing",
      start: at(9, 0, 27),
      dur: 3600,
      typing: [["Start time", "09:00"]],
      sends: null,
    },
    {
      name: "10 min 30 s shown as 10m, retyped, sends nothing",
      start: at(9),
      dur: 630,
      typing: [["Duration", "10m"]],
      sends: null,
    },
    {
      name: "a new duration keeps a start with seconds",
      start: at(9, 0, 27),
      dur: 3600,
      typing: [["Duration", "2h"]],
      sends: { durationSec: 7200, startedAtMs: null },
    },
    {
      name: "a new start of a 25 h worklog keeps its 25 h",
      start: at(9),
      dur: 90_000,
      typing: [["Start time", "10:00"]],
      shows: { "End time": "11:00", Duration: "25h 0m" },
      sends: { durationSec: 90_000, startedAtMs: at(10).getTime() },
    },
    {
      name: "a new end of a 25 h worklog is an explicit range",
      start: at(9),
      dur: 90_000,
      typing: [["End time", "12:00"]],
      shows: { Duration: "3h 0m" },
      sends: { durationSec: 10_800, startedAtMs: at(9).getTime() },
    },
  ];
  it.each(cases)("$name", async ({ start, dur, typing, shows, sends }) => {
    const w = worklog(ISSUES[0], start, dur);
    mountRow(w);
    for (const [name, text] of typing) type(name, text);
    for (const [name, text] of Object.entries(shows ?? {})) expect(field(name).value, name).toBe(text);
    leave();
    if (sends === null) {
      expect(updates()).toEqual([]);
      expect(field("Start time").value).toBe(
        `${String(start.getHours()).padStart(2, "0")}:${String(start.getMinutes()).padStart(2, "0")}`,
      );
    } else {
      await waitFor(() => expect(updates()).toHaveLength(1));
      expect(updates()[0]).toEqual({ issueId: w.issueId, worklogId: w.id, comment: null, ...sends });
      expect(await screen.findByText("Time log updated")).toBeTruthy();
    }
  });

  it("shows the next-day mark while the end is before the start; the end field keeps focus as it comes and goes", () => {
    mountRow(worklog(ISSUES[0], at(23), 3600));
    const end = field("End time");
    expect(screen.getByLabelText("End time is on the next day")).toBeTruthy();
    type("End time", "23:45");
    expect(screen.queryByLabelText("End time is on the next day")).toBeNull();
    fireEvent.change(end, { target: { value: "00:15" } });
    expect(screen.getByLabelText("End time is on the next day")).toBeTruthy();
    expect(field("End time")).toBe(end);
    expect(document.activeElement).toBe(end);
  });

  it("tells what the next-day mark means while it is hovered", async () => {
    mountRow(worklog(ISSUES[0], at(23), 3600));
    const mark = screen.getByLabelText("End time is on the next day");
    expect(screen.queryByRole("tooltip")).toBeNull();
    fireEvent.mouseEnter(mark);
    expect((await screen.findByRole("tooltip")).textContent).toBe("End time is on the next day");
    fireEvent.mouseLeave(mark);
    await waitFor(() => expect(screen.queryByRole("tooltip")).toBeNull());
  });

  it.each([
    ["a 25 h worklog", 90_000, "25h 0m", "10:00"],
    ["a worklog whose start has seconds", 3600, "1h 0m", "10:00"],
  ])("sends nothing for %s when its fields are only visited", (_name, dur, duration, end) => {
    mountRow(worklog(ISSUES[0], at(9, 0, 27), dur));
    expect(field("Duration").value).toBe(duration);
    expect(field("End time").value).toBe(end);
    for (const name of ["Start time", "End time", "Duration"]) {
      act(() => field(name).focus());
      leave();
    }
    expect(updates()).toEqual([]);
  });

  it("Escape puts the stored values back and sends nothing; Enter saves", async () => {
    mountRow(worklog(ISSUES[0], at(9), 3600));
    type("Duration", "2h");
    fireEvent.keyDown(field("Duration"), { key: "Escape" });
    expect(field("Duration").value).toBe("1h 0m");
    expect(updates()).toEqual([]);
    type("Duration", "3h");
    fireEvent.keyDown(field("Duration"), { key: "Enter" });
    await waitFor(() => expect(updates()).toHaveLength(1));
  });

  it("moving between its fields saves once, when focus leaves the row", async () => {
    mountRow(worklog(ISSUES[0], at(9), 3600));
    type("Start time", "08:00");
    act(() => field("Duration").focus());
    expect(updates()).toEqual([]);
    leave();
    await waitFor(() => expect(updates()).toHaveLength(1));
    expect(updates()[0]).toMatchObject({ startedAtMs: at(8).getTime(), durationSec: 7200 });
  });

  it("shows the stored values and the reason when the core refuses an edit", async () => {
    mountRow(worklog(ISSUES[0], at(9), 3600));
    core.handle("update_worklog", () => {
      throw "Jira refused the worklog: the issue is locked";
    });
    type("Duration", "2h");
    leave();
    expect(await screen.findByText("Update failed: Jira refused the worklog: the issue is locked")).toBeTruthy();
    expect(field("Duration").value).toBe("1h 0m");
    expect(field("End time").value).toBe("10:00");
  });

  it("moves to another day at the same time of day", async () => {
    const w = worklog(ISSUES[0], at(9, 15, 27), 3600);
    mountRow(w);
    fireEvent.click(field("Date"));
    const popup = await screen.findByRole("dialog");
    fireEvent.click(within(popup).getByRole("button", { name: "14 December 2026" }));
    await waitFor(() => expect(updates()).toHaveLength(1));
    expect(updates()[0]).toMatchObject({ durationSec: 3600, startedAtMs: new Date(2026, 11, 14, 9, 15, 27).getTime() });
    expect(await screen.findByText("Moved to 14/12/2026")).toBeTruthy();
  });
});

describe("a worklog row's writes never overlap", () => {
  it("a day chosen while the typed start is being saved moves the saved start and duration", async () => {
    mountRow(worklog(ISSUES[0], at(9), 3600));
    let release = () => undefined as void;
    const held = new Promise<null>((r) => (release = () => r(null)));
    core.handle("update_worklog", () => held);
    type("Start time", "08:00");
    act(() => field("Date").focus());
    fireEvent.click(field("Date"));
    const day = within(await screen.findByRole("dialog")).getByRole("button", { name: "14 December 2026" });
    // Focus leaves the fields for the popup's day (the typed start is saved), then the day is chosen.
    act(() => day.focus());
    fireEvent.click(day);
    await waitFor(() => expect(updates()).toHaveLength(1));
    expect(updates()[0]).toMatchObject({ startedAtMs: at(8).getTime(), durationSec: 7200 });
    await act(async () => release());
    await waitFor(() => expect(updates()).toHaveLength(2));
    expect(updates()[1]).toMatchObject({ startedAtMs: new Date(2026, 11, 14, 8).getTime(), durationSec: 7200 });
    expect(await screen.findByText("Moved to 14/12/2026")).toBeTruthy();
  });
});

describe("a worklog row's comment", () => {
  const openFromText = (text: string) => fireEvent.click(screen.getByRole("button", { name: text }));
  const commentField = () => screen.getByLabelText("Comment") as HTMLInputElement;

  // Each row: the stored comment, what is typed, the key that ends the field (or leaving it), and
  // the comment sent (undefined: nothing is sent) with the notice.
  type Case = {
    name: string;
    stored: string;
    typed: string;
    end: "Enter" | "Escape" | "leave";
    sends?: string;
    says?: string;
  };
  const cases: Case[] = [
    {
      name: "a new text goes with Enter",
      stored: "Drafting",
      typed: "Drafted the outline",
      end: "Enter",
      sends: "Drafted the outline",
      says: "Comment updated",
    },
    {
      name: "a new text goes when the field is left",
      stored: "Drafting",
      typed: "Review",
      end: "leave",
      sends: "Review",
      says: "Comment updated",
    },
    {
      name: "an emptied field clears the comment",
      stored: "Drafting",
      typed: "   ",
      end: "Enter",
      sends: "",
      says: "Comment removed",
    },
    {
      name: "the same text with spaces around it sends nothing",
      stored: "Drafting",
      typed: "  Drafting ",
      end: "Enter",
    },
    { name: "Escape keeps the stored comment", stored: "Drafting", typed: "Other", end: "Escape" },
  ];
  it.each(cases)("$name", async ({ stored, typed, end, sends, says }) => {
    const w = worklog(ISSUES[0], at(9, 0, 27), 3630, { comment: stored });
    mountRow(w);
    openFromText(stored);
    expect(document.activeElement).toBe(commentField());
    expect(commentField().value).toBe(stored);
    fireEvent.change(commentField(), { target: { value: typed } });
    if (end === "leave") leave();
    else fireEvent.keyDown(commentField(), { key: end });
    if (sends === undefined) {
      expect(updates()).toEqual([]);
      expect(screen.queryByLabelText("Comment")).toBeNull();
      expect(screen.getByRole("button", { name: stored })).toBeTruthy();
      return;
    }
    await waitFor(() => expect(updates()).toHaveLength(1));
    // Only the comment changes: the stored duration, to the second, and no start.
    expect(updates()[0]).toEqual({
      issueId: w.issueId,
      worklogId: w.id,
      durationSec: 3630,
      startedAtMs: null,
      comment: sends,
    });
    expect(await screen.findByText(says!)).toBeTruthy();
    await waitFor(() => expect(screen.queryByLabelText("Comment")).toBeNull());
  });

  it("is added from the menu when the worklog has none", async () => {
    const w = worklog(ISSUES[0], at(9), 3600);
    mountRow(w);
    fireEvent.contextMenu(screen.getByText(ISSUES[0].summary), { clientX: 40, clientY: 40 });
    const menu = await screen.findByRole("menu", { name: "Context menu" });
    fireEvent.click(within(menu).getByRole("menuitem", { name: "Edit comment" }));
    fireEvent.change(await screen.findByLabelText("Comment"), { target: { value: "Call with the client" } });
    fireEvent.keyDown(commentField(), { key: "Enter" });
    await waitFor(() =>
      expect(updates()).toEqual([expect.objectContaining({ durationSec: 3600, comment: "Call with the client" })]),
    );
  });

  it("holds the time fields while it is saved, and stays open with the reason when the core refuses it", async () => {
    mountRow(worklog(ISSUES[0], at(9), 3600, { comment: "Drafting" }));
    let refuse = () => undefined as void;
    core.handle(
      "update_worklog",
      () => new Promise((_r, reject) => (refuse = () => reject(new Error("disk is full")))),
    );
    openFromText("Drafting");
    fireEvent.change(commentField(), { target: { value: "Drafted" } });
    fireEvent.keyDown(commentField(), { key: "Enter" });
    await waitFor(() => expect(field("Duration").disabled).toBe(true));
    await act(async () => refuse());
    expect(await screen.findByText("Update failed: disk is full")).toBeTruthy();
    expect(commentField().value).toBe("Drafted");
    expect(field("Duration").disabled).toBe(false);
  });

  it("cannot be changed on a closed issue", () => {
    mountRow(worklog(ISSUES[2], at(9), 3600, { comment: "Done long ago" }), ISSUES[2]);
    expect((screen.getByRole("button", { name: "Done long ago" }) as HTMLButtonElement).disabled).toBe(true);
  });
});

describe("a worklog row's menu and removal", () => {
  it("offers only copying and opening on a closed issue, and copies its key", async () => {
    const writes: string[] = [];
    Object.defineProperty(navigator, "clipboard", {
      configurable: true,
      value: { writeText: (t: string) => (writes.push(t), Promise.resolve()) },
    });
    mountRow(worklog(ISSUES[2], at(9), 3600), ISSUES[2], { onQuickStart: () => undefined });
    expect(screen.getByText("Closed")).toBeTruthy();
    expect(field("Duration").disabled).toBe(true);
    fireEvent.contextMenu(screen.getByText("Closed work"), { clientX: 40, clientY: 40 });
    const menu = await screen.findByRole("menu", { name: "Context menu" });
    const enabled = within(menu)
      .getAllByRole("menuitem")
      .filter((i) => !(i as HTMLButtonElement).disabled)
      .map((i) => i.textContent?.trim());
    expect(enabled).toEqual(["Copy issue key", "Open in Jira"]);
    fireEvent.click(within(menu).getByRole("menuitem", { name: "Copy issue key" }));
    expect(await screen.findByText("Copied QU-3")).toBeTruthy();
    expect(writes).toEqual(["QU-3"]);
  });

  it("starts the timer from the key, and opens Jira on Shift+click instead", () => {
    const started: string[] = [];
    mountRow(worklog(ISSUES[0], at(9), 3600), ISSUES[0], { onQuickStart: () => started.push("QU-1") });
    const chip = screen.getByRole("button", { name: "QU-1" });
    fireEvent.click(chip, { shiftKey: true });
    expect(started).toEqual([]);
    expect(core.callsOf("open_jira_issue").map((c) => c.args)).toEqual([{ issueKey: "QU-1" }]);
    fireEvent.click(chip);
    expect(started).toEqual(["QU-1"]);
  });

  it("deletes after the inline confirmation, and shows the fields again when that fails", async () => {
    const w = worklog(ISSUES[0], at(9), 3600);
    mountRow(w);
    fireEvent.click(screen.getByRole("button", { name: "Delete entry" }));
    fireEvent.click(screen.getByRole("button", { name: "No" }));
    expect(screen.queryByText("Confirm removing this log")).toBeNull();
    core.handle("delete_worklog", () => {
      throw "Jira is read-only today";
    });
    fireEvent.click(screen.getByRole("button", { name: "Delete entry" }));
    expect(screen.getByText("Confirm removing this log")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Yes" }));
    expect(await screen.findByText("Delete failed: Jira is read-only today")).toBeTruthy();
    expect(core.callsOf("delete_worklog").map((c) => c.args)).toEqual([{ issueId: w.issueId, worklogId: w.id }]);
    expect(screen.queryByText("Removing…")).toBeNull();
  });
});
