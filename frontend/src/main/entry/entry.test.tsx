import { act, fireEvent, screen, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { UDS_KEYS, udsSet } from "../../api/uds";
import { readQueue } from "../../offline/draft-queue";
import { setUpPickerWorld } from "../../test/picker-world";
import type { LivePreview } from "../../shared/types";
import { mountInMain } from "../timelog/timelog-world";
import { AddEntryPanel, type AddEntryPanelProps } from "./add-entry-panel";

const world = setUpPickerWorld();

beforeEach(() => {
  world.backend.rows("draft_worklogs").length = 0;
  udsSet(UDS_KEYS.PENDING_DRAFTS, []);
});

function mount(props: Partial<AddEntryPanelProps> = {}) {
  const saved: number[] = [];
  const view = mountInMain(
    <AddEntryPanel
      onClose={() => undefined}
      onSaved={(ms) => saved.push(ms)}
      initialDate="2026-12-16"
      initialStartTime="09:00"
      initialEndTime="10:00"
      {...props}
    />,
  );
  return { ...view, saved };
}
const field = (name: string) => screen.getByLabelText(name) as HTMLInputElement;
const set = (name: string, value: string) => fireEvent.change(field(name), { target: { value } });
const at = (day: string, time: string) => new Date(`${day}T${time}:00`).getTime();
const save = (label = "Save draft") => fireEvent.click(screen.getByRole("button", { name: label }));

async function chooseIssue(text: string, key: RegExp) {
  const input = screen.getByRole("combobox") as HTMLInputElement;
  act(() => input.focus());
  fireEvent.change(input, { target: { value: text } });
  fireEvent.click(await screen.findByRole("option", { name: key }));
  await screen.findByRole("button", { name: "Save entry" });
}

describe("the manual entry panel", () => {
  it("reads and writes its times on the 24-hour clock whatever the locale, and marks no field required", () => {
    mount({ initialStartTime: "01:23", initialEndTime: "13:05" });
    for (const name of ["Start time", "End time"]) {
      expect(field(name).type, name).toBe("text");
      expect(field(name).placeholder, name).toBe("HH:mm");
    }
    expect([field("Start time").value, field("End time").value]).toEqual(["01:23", "13:05"]);
    // Only digits and one colon are kept as typed.
    set("Start time", "0a7:4:5");
    expect(field("Start time").value).toBe("07:45");
    // The issue is optional (a draft needs none): its label carries no required mark.
    expect(screen.getByRole("combobox").getAttribute("aria-required")).not.toBe("true");
    expect(document.querySelector("[data-add-entry-panel] label")?.textContent).not.toContain("*");
  });

  it("saves 23:30 to 00:15 as a 2,700 s draft of the chosen day", async () => {
    const { saved } = mount();
    set("Start time", "23:30");
    set("End time", "00:15");
    expect(screen.getByText("End time is on the next day")).toBeTruthy();
    expect(screen.getByTestId("entry-total").textContent).toBe("45m");
    save();
    await waitFor(() => expect(saved).toEqual([at("2026-12-16", "23:30")]));
    const [row] = world.backend.rows("draft_worklogs");
    expect(row).toMatchObject({ duration_sec: 2700, comment: null });
    expect(Date.parse(String(row.started_at))).toBe(at("2026-12-16", "23:30"));
  });

  it("posts a worklog on the chosen issue, then offers the next quarter hour without an issue", async () => {
    mount();
    await chooseIssue("Fix", /QU-12/);
    set("End time", "10:30");
    set("Comment (optional)", "release");
    save("Save entry");
    await waitFor(() => expect(world.core.callsOf("create_worklog")).toHaveLength(1));
    expect(world.core.callsOf("create_worklog")[0].args).toEqual({
      issueId: "12",
      startedAtMs: at("2026-12-16", "09:00"),
      durationSec: 5400,
      comment: "release",
    });
    await waitFor(() => expect(field("Start time").value).toBe("10:30"));
    expect(field("End time").value).toBe("10:45");
    expect(field("Date").value).toBe("16/12/2026");
    expect(screen.getByRole("button", { name: "Save draft" })).toBeTruthy();
  });

  it("moves to the next day after saving 23:00 to 01:00", async () => {
    mount();
    set("Start time", "23:00");
    set("End time", "01:00");
    save();
    await waitFor(() => expect(field("Date").value).toBe("17/12/2026"));
    expect([field("Start time").value, field("End time").value]).toEqual(["01:00", "01:15"]);
  });

  it.each([
    ["an end equal to the start", "endtime", () => set("End time", "09:00")],
    ["a duration of 0", "duration", () => set("Duration in minutes", "0")],
    ["an empty start", "endtime", () => set("Start time", "")],
  ])("refuses %s as an invalid duration", async (_name, mode, change) => {
    localStorage.setItem("time-input-mode", mode);
    mount();
    change();
    expect(screen.getByTestId("entry-total").textContent).toBe("—");
    save();
    expect(await screen.findByText("Invalid duration")).toBeTruthy();
    expect(world.backend.rows("draft_worklogs")).toHaveLength(0);
  });

  it("keeps the end in step in duration mode and reports what is typed for the timeline", async () => {
    localStorage.setItem("time-input-mode", "duration");
    const previews: LivePreview[] = [];
    const { unmount } = mount({ onPreviewChange: (p) => previews.push(p) });
    set("Duration in minutes", "90");
    expect(screen.getByTestId("entry-total").textContent).toBe("1h 30m");
    expect(previews.at(-1)).toEqual({ dateStr: "2026-12-16", startTime: "09:00", endTime: "10:30" });
    fireEvent.click(screen.getByRole("button", { name: "2h" }));
    expect(previews.at(-1)).toEqual({ dateStr: "2026-12-16", startTime: "09:00", endTime: "11:00" });
    unmount();
    expect(previews.at(-1)).toBeNull();
  });

  it("sets the end from a quick duration, and opens a gap with its values", () => {
    mount({ initialStartTime: "10:00", initialEndTime: "10:20", initialDurationMinutes: 20 });
    expect([field("Start time").value, field("End time").value]).toEqual(["10:00", "10:20"]);
    expect(screen.getByTestId("entry-total").textContent).toBe("20m");
    set("Start time", "14:10");
    fireEvent.click(screen.getByRole("button", { name: "1h" }));
    expect(field("End time").value).toBe("15:10");
  });

  it("keeps every field and shows the core's reason when the worklog is refused", async () => {
    mount();
    world.core.handle("create_worklog", () => {
      throw "Issue QU-12 is closed";
    });
    await chooseIssue("Fix", /QU-12/);
    save("Save entry");
    expect(await screen.findByText("Issue QU-12 is closed")).toBeTruthy();
    expect([field("Start time").value, field("End time").value]).toEqual(["09:00", "10:00"]);
    expect(screen.getByRole("button", { name: "Save entry" })).toBeTruthy();
  });

  it("keeps a draft the backend refuses in the offline queue, with a warning", async () => {
    world.backend.failing.add("/rest/v1/draft_worklogs");
    const { saved } = mount();
    save();
    expect(await screen.findByText(/^Draft kept offline: /)).toBeTruthy();
    expect(saved).toHaveLength(1);
    expect(readQueue()).toMatchObject([{ kind: "create", startedAtMs: at("2026-12-16", "09:00"), durationSec: 3600 }]);
    world.backend.failing.delete("/rest/v1/draft_worklogs");
  });
});
