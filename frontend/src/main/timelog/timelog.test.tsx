import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { UDS_KEYS, udsSet } from "../../api/uds";
import { enqueueCreate } from "../../offline/draft-queue";
import type { FakeCore } from "../../test/fake-core";
import type { FillGapRequest, LivePreview } from "../../shared/types";
import { OPEN_DAY_EVENT, TimeLog } from "./time-log";
import type { DayTimelineProps } from "./timeline-slot";
import { installCore, ISSUES, mountInMain, worklog } from "./timelog-world";

// The timeline draws on a canvas; here its place records what the Time Log hands it.
const slot: { props: DayTimelineProps | null } = { props: null };
vi.mock("./timeline-slot", () => ({
  TIMELINE_MAX_HEIGHT_PX: 150,
  TimelineSlot: (props: DayTimelineProps) => {
    slot.props = props;
    return <div data-testid="timeline" />;
  },
}));

const at = (h: number, m = 0, dayOffset = 0) => {
  const d = new Date();
  d.setDate(d.getDate() + dayOffset);
  d.setHours(h, m, 0, 0);
  return d;
};
const dayText = (d: Date) =>
  `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;

let core: FakeCore;
function mount(props: { livePreview?: LivePreview; onFillGap?: (r: FillGapRequest) => void } = {}) {
  return mountInMain(
    <TimeLog
      onQuickStart={() => undefined}
      onFillGap={props.onFillGap ?? (() => undefined)}
      livePreview={props.livePreview ?? null}
    />,
  );
}
const total = () => screen.getByTestId("timelog-total").textContent;
const rowOf = (text: string) => screen.getByText(text).closest("[data-entry-id]") as HTMLElement;
const choosePeriod = async (label: string) => {
  fireEvent.click(screen.getByRole("combobox", { name: "Period" }));
  fireEvent.click(await screen.findByRole("option", { name: label }));
};

beforeEach(() => {
  // A Wednesday: its week holds yesterday.
  vi.useFakeTimers({ toFake: ["Date"], now: new Date(2026, 11, 16, 12) });
  slot.props = null;
  localStorage.clear();
  udsSet(UDS_KEYS.PENDING_DRAFTS, []);
});
afterEach(() => vi.useRealTimers());

describe("the Time Log's periods", () => {
  it("shows today's rows newest first with their total, texts from Jira as text", async () => {
    core = installCore([
      worklog(ISSUES[0], at(9), 3600),
      worklog(ISSUES[1], at(11), 1800),
      worklog(ISSUES[0], at(9, 0, -1), 600),
    ]);
    mount();
    await waitFor(() => expect(total()).toBe("1h 30m"));
    // The total is a captioned figure, not a heading named by its value.
    expect(screen.getByRole("group", { name: "Total duration" }).textContent).toContain("1h 30m");
    expect(screen.queryByRole("heading", { name: "1h 30m" })).toBeNull();
    const keys = screen
      .getAllByTitle("Click to start timer · Shift+Click to open in browser")
      .map((c) => c.textContent);
    expect(keys).toEqual(["QU-2", "QU-1"]);
    expect(screen.getByText("Review the <b>login</b> page")).toBeTruthy();
    expect(document.querySelector("[data-screen='Time Log'] b")).toBeNull();
    expect(screen.getByTestId("timeline")).toBeTruthy();
    expect(core.callsOf("get_worklog_range")[0].args).toMatchObject({
      startDate: dayText(at(0)),
      endDate: dayText(at(0)),
    });
  });

  it("groups a longer period by day with day totals, drafts included, and no timeline", async () => {
    core = installCore([
      worklog(ISSUES[0], at(9, 0, -1), 3600),
      worklog(ISSUES[1], at(10, 0, -1), 1800),
      worklog(ISSUES[0], at(9), 600),
    ]);
    enqueueCreate({ startedAtMs: at(8).getTime(), durationSec: 900, comment: "standup" });
    mount();
    await waitFor(() => expect(total()).toBe("25m"));
    await choosePeriod("This Week");
    const yesterday = at(0, 0, -1);
    await waitFor(() => expect(document.querySelectorAll("[data-day-group]")).toHaveLength(2));
    expect(total()).toBe("1h 55m");
    const groups = [...document.querySelectorAll<HTMLElement>("[data-day-group]")];
    expect(groups.map((g) => g.dataset.dayGroup)).toEqual([dayText(at(0)), dayText(yesterday)]);
    expect(within(groups[0]).getByText("25m")).toBeTruthy();
    expect(within(groups[1]).getByText("1h 30m")).toBeTruthy();
    expect(within(groups[0]).getByText("Draft — until you assign a ticket")).toBeTruthy();
    expect(screen.queryByTestId("timeline")).toBeNull();
  });

  it("shows a custom range chosen in the picker, in either order of clicks", async () => {
    core = installCore([
      worklog(ISSUES[0], at(9, 0, -4), 3600),
      worklog(ISSUES[1], at(9, 0, -2), 1200),
      worklog(ISSUES[1], at(9), 60),
    ]);
    mount();
    await waitFor(() => expect(total()).toBe("1m"));
    await choosePeriod("Custom Range");
    fireEvent.click(screen.getByRole("textbox", { name: "Custom range" }));
    const picker = await screen.findByRole("dialog", { name: "Choose a date range" });
    // A cell of the month shown on the left also shows, greyed, in the right month's grid.
    fireEvent.click(within(picker).getAllByRole("button", { name: "14 December 2026" })[0]);
    fireEvent.click(within(picker).getAllByRole("button", { name: "12 December 2026" })[0]);
    await waitFor(() => expect(total()).toBe("1h 20m"));
    expect((screen.getByRole("textbox", { name: "Custom range" }) as HTMLInputElement).value).toBe(
      "12/12/2026 → 14/12/2026",
    );
    expect([...document.querySelectorAll<HTMLElement>("[data-day-group]")].map((g) => g.dataset.dayGroup)).toEqual([
      "2026-12-14",
      "2026-12-12",
    ]);
  });

  it("opens a day sent by the calendar as a custom range of that day, with its timeline", async () => {
    core = installCore([worklog(ISSUES[0], at(9, 0, -3), 3600)]);
    mount();
    await waitFor(() => expect(total()).toBe("0m"));
    expect(screen.getByText("No entries for this period")).toBeTruthy();
    expect(screen.getByTestId("timeline")).toBeTruthy();
    act(() => void window.dispatchEvent(new CustomEvent(OPEN_DAY_EVENT, { detail: dayText(at(0, 0, -3)) })));
    await waitFor(() => expect(total()).toBe("1h 0m"));
    expect(slot.props?.day).toBe(dayText(at(0, 0, -3)));
    expect(screen.getByRole("combobox", { name: "Period" }).textContent).toBe("Custom Range");
  });

  it("shows the offline notice for a period never loaded, and hides the timeline when set so", async () => {
    localStorage.setItem("show-timeline", "false");
    core = installCore([]);
    core.handle("get_worklog_range", () => ({
      issues: [],
      entries: [],
      partial: false,
      fromCache: true,
      offlineUncached: true,
      revalidating: false,
    }));
    mount();
    expect(await screen.findByText(/You.re offline/)).toBeTruthy();
    expect(screen.queryByTestId("timeline")).toBeNull();
    act(() => void window.dispatchEvent(new StorageEvent("storage", { key: "show-timeline", newValue: "true" })));
    expect(screen.getByTestId("timeline")).toBeTruthy();
  });
});

describe("the Time Log's side of the day timeline", () => {
  it("turns a free stretch into a fill-gap request and hands the typed entry back unchanged", async () => {
    core = installCore([]);
    const requests: FillGapRequest[] = [];
    const preview = { dateStr: dayText(at(0)), startTime: "10:00", endTime: "10:20" };
    mount({ onFillGap: (r) => requests.push(r), livePreview: preview });
    await waitFor(() => expect(slot.props).not.toBeNull());
    expect(slot.props!.inserting).toBe(preview);
    act(() => slot.props!.onGapClick(at(10).getTime(), at(10, 20).getTime() + 10_000));
    expect(requests).toEqual([
      { dateStr: dayText(at(0)), gapStartTime: "10:00", gapEndTime: "10:20", gapMinutes: 20, durationMinutes: 20 },
    ]);
  });

  it("shows an extension at once, keeps the row busy while it is written, then shows the stored place", async () => {
    const w = worklog(ISSUES[0], at(9), 3600, { comment: "notes" });
    core = installCore([w]);
    let finish: (v: null) => void = () => undefined;
    core.handle("update_worklog", () => new Promise((resolve) => (finish = resolve)));
    mount();
    await waitFor(() => expect(total()).toBe("1h 0m"));
    act(() => void slot.props!.onArrowClick(w.id, at(8, 30).getTime(), at(10).getTime()));
    expect(total()).toBe("1h 30m");
    expect(slot.props!.inFlightIds).toEqual([w.id]);
    expect(slot.props!.entries[0].started.getTime()).toBe(at(8, 30).getTime());
    expect((within(rowOf("Write the release notes")).getByLabelText("Duration") as HTMLInputElement).disabled).toBe(
      true,
    );
    await waitFor(() =>
      expect(core.callsOf("update_worklog").map((c) => c.args)).toEqual([
        { issueId: w.issueId, worklogId: w.id, durationSec: 5400, startedAtMs: at(8, 30).getTime(), comment: "notes" },
      ]),
    );
    await act(async () => finish(null));
    await waitFor(() => expect(slot.props!.inFlightIds).toEqual([]));
    expect(total()).toBe("1h 0m");
  });

  it("writes only the worklogs of an overlap fix and puts a draft back in its place", async () => {
    const w = worklog(ISSUES[0], at(9), 3600);
    core = installCore([w]);
    const draft = enqueueCreate({ startedAtMs: at(9, 30).getTime(), durationSec: 1800, comment: null });
    mount();
    await waitFor(() => expect(total()).toBe("1h 30m"));
    await act(async () =>
      slot.props!.onOverlapFix([
        { entryId: w.id, newStartMs: at(8).getTime(), newEndMs: at(9).getTime() },
        { entryId: draft.id, newStartMs: at(9).getTime(), newEndMs: at(9, 30).getTime() },
      ]),
    );
    expect(core.callsOf("update_worklog").map((c) => c.args?.worklogId)).toEqual([w.id]);
    await waitFor(() => expect(slot.props!.inFlightIds).toEqual([]));
    const shownDraft = slot.props!.entries.find((e) => e.kind === "draft");
    expect(shownDraft?.started.getTime()).toBe(at(9, 30).getTime());
  });

  it("selects from a block, focuses the row's duration, and follows Jira's id for a new worklog", async () => {
    const w = worklog(ISSUES[0], at(9), 3600, { id: "tmp_7", clientId: "tmp_7", syncState: "pending_create" });
    core = installCore([w]);
    const { client } = mount();
    await waitFor(() => expect(total()).toBe("1h 0m"));
    const row = rowOf("Write the release notes");
    fireEvent.click(within(row).getByRole("button", { name: "Edit entry" }));
    act(() => slot.props!.onBlockSelect("tmp_7"));
    expect(slot.props!.selectedEntryId).toBe("tmp_7");
    await waitFor(() => expect(document.activeElement).toBe(within(row).getByLabelText("Duration")));

    // Jira answers: the worklog gets its id, the row (with its open editor) stays.
    core.worklogs[0] = { ...w, id: "9001", syncState: "synced" };
    act(() => core.emit("worklog-reconciled", { tempId: "tmp_7", realId: "9001" }));
    expect(slot.props!.selectedEntryId).toBe("9001");
    await act(() => client.invalidateQueries());
    await waitFor(() => expect(document.querySelector("[data-entry-id='9001']")).toBe(row));
    expect(within(row).getByRole("button", { name: "Save" })).toBeTruthy();
    fireEvent.keyDown(window, { key: "Escape" });
    expect(slot.props!.selectedEntryId).toBeNull();
  });
});
