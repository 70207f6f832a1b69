import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { UDS_KEYS, udsSet } from "../../../api/uds";
import { readQueue } from "../../../offline/draft-queue";
import { setUpPickerWorld } from "../../../test/picker-world";
import { mountInMain } from "../timelog-world";
import { DraftEntryRow } from "./draft-entry-row";

const world = setUpPickerWorld();
const START = new Date(2026, 11, 16, 9).getTime();
const draft = { id: "41", startedAtMs: START, durationSec: 1800, comment: "typed by hand", createdAt: START };

beforeEach(() => udsSet(UDS_KEYS.PENDING_DRAFTS, []));

/** The draft as the backend holds it, alone in its table. */
function storeDraft() {
  const rows = world.backend.rows("draft_worklogs");
  rows.length = 0;
  rows.push({
    id: 41,
    user_id: world.userId,
    started_at: new Date(START).toISOString(),
    duration_sec: 1800,
    comment: "typed by hand",
    created_at: new Date(START).toISOString(),
  });
  return rows;
}

const field = (name: string) => screen.getByLabelText(name) as HTMLInputElement;
function typeDuration(text: string) {
  act(() => field("Duration").focus());
  fireEvent.change(field("Duration"), { target: { value: text } });
  act(() => field("Duration").blur());
}

describe("a draft row", () => {
  it("writes a new duration with its start and comment", async () => {
    storeDraft();
    mountInMain(<DraftEntryRow draft={draft} />);
    typeDuration("45m");
    expect(await screen.findByText("Draft updated")).toBeTruthy();
    expect(world.backend.rows("draft_worklogs")[0]).toMatchObject({ duration_sec: 2700, comment: "typed by hand" });
  });

  it("keeps an update the backend refuses in the offline queue, with a warning", async () => {
    world.backend.failing.add("/rest/v1/draft_worklogs");
    mountInMain(<DraftEntryRow draft={draft} />);
    typeDuration("1h");
    expect(await screen.findByText(/^Draft kept offline: /)).toBeTruthy();
    await waitFor(() =>
      expect(readQueue()).toMatchObject([
        { kind: "update", targetId: "41", durationSec: 3600, comment: "typed by hand" },
      ]),
    );
    world.backend.failing.delete("/rest/v1/draft_worklogs");
  });

  it("a day chosen while the typed start is being saved moves the saved start and duration", async () => {
    const rows = storeDraft();
    world.backend.delayMs = 150;
    try {
      mountInMain(<DraftEntryRow draft={draft} />);
      act(() => field("Start time").focus());
      fireEvent.change(field("Start time"), { target: { value: "08:00" } });
      act(() => field("Date").focus());
      fireEvent.click(field("Date"));
      const day = within(await screen.findByRole("dialog")).getByRole("button", { name: "14 December 2026" });
      act(() => day.focus());
      fireEvent.click(day);
      expect(await screen.findByText("Moved to 14/12/2026", {}, { timeout: 3000 })).toBeTruthy();
      // Both writes reached the backend, one after the other: the row holds the typed start and
      // duration on the chosen day.
      expect(rows[0]).toMatchObject({
        started_at: new Date(2026, 11, 14, 8).toISOString(),
        duration_sec: 5400,
      });
    } finally {
      world.backend.delayMs = 0;
    }
  });
});
