import { act, fireEvent, screen, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { UDS_KEYS, udsSet } from "../../../api/uds";
import { readQueue } from "../../../offline/draft-queue";
import { setUpPickerWorld } from "../../../test/picker-world";
import { mountInMain } from "../timelog-world";
import { DraftEntryRow } from "./DraftEntryRow";

const world = setUpPickerWorld();
const START = new Date(2026, 11, 16, 9).getTime();
const draft = { id: "41", startedAtMs: START, durationSec: 1800, comment: "typed by hand", createdAt: START };

beforeEach(() => udsSet(UDS_KEYS.PENDING_DRAFTS, []));

const field = (name: string) => screen.getByLabelText(name) as HTMLInputElement;
function typeDuration(text: string) {
  act(() => field("Duration").focus());
  fireEvent.change(field("Duration"), { target: { value: text } });
  act(() => field("Duration").blur());
}

describe("a draft row", () => {
  it("writes a new duration with its start and comment", async () => {
    world.backend.rows("draft_worklogs").length = 0;
    world.backend.rows("draft_worklogs").push({
      id: 41,
      user_id: world.userId,
      started_at: new Date(START).toISOString(),
      duration_sec: 1800,
      comment: "typed by hand",
      created_at: new Date(START).toISOString(),
    });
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
});
